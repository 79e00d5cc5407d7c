#pragma once
// Who is reading socket.io text. The desktop client accepts what its two
// defining patterns accept (frames: "([0-8]):([0-9]*):([^:]*)[:]?(.*)",
// handshake bodies: "([0-9a-zA-Z_-]*):([0-9]*):([0-9]*):(.*)") and reads event
// JSON leniently, as it always has. The relay takes the ack mark "+" after a
// message id, bounds ids and endpoints, and reads JSON strictly.

namespace sio {

enum class Acceptance { Client, Relay };

} // namespace sio
