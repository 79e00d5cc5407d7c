#pragma once
// The address of a Unix socket bound to a path in the file system.
#include <string>
#include <sys/un.h>

namespace qn {

// Fills `address` for `path`; false when the path is too long for a socket name.
bool UnixSocketAddress(const std::string& path, sockaddr_un& address);

} // namespace qn
