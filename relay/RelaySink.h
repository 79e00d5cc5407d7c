#pragma once
// Where the relay's room logic sends its frames: the websocket server in
// production, a recorder in tests and the fuzzer.
#include <cstdint>
#include <string>

namespace qn::relay {

using ConnId = std::uint64_t;

class RelaySink {
public:
    virtual ~RelaySink() = default;
    virtual void Send(ConnId conn, const std::string& frame) = 0;
    // Ends the connection; the owner later reports it with RelayHub::Closed.
    virtual void Close(ConnId conn) = 0;
    // The connection broke the rules: its client may be refused for a while.
    // Close follows; a flooding connection, which would go on sending through
    // a close handshake, may be cut off at once instead.
    virtual void Offence(ConnId conn, const char* what, bool flooding) { (void)conn, (void)what, (void)flooding; }
};

} // namespace qn::relay
