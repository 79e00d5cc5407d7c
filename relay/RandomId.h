#pragma once
// Unguessable identifiers for session ids (which become room ids and the QR
// code's capability) and resume tokens.
#include <string>

namespace qn::relay {

class RandomId {
public:
    // 18 random bytes from the operating system's cryptographic source, written
    // in base64url without padding: 24 characters of [0-9A-Za-z_-], 144 bits.
    static std::string Make();
    static bool IsWellFormed(const std::string& id);
};

} // namespace qn::relay
