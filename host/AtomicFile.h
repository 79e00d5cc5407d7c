#pragma once
// Replacing a file so that a crash or a full disk never leaves it truncated:
// the content goes to a temporary file in the same folder, is flushed to the
// disk, and only then renamed over the old file.
#include <cstdio>
#include <functional>
#include <string>

namespace qn {

// `write` fills the stream and returns false on its own failure. true when the
// new content is in place; false leaves the old file as it was and no
// temporary file behind. The new file gets mode 0600 (settings are private).
bool WriteFileAtomically(const std::string& path, const std::function<bool(std::FILE*)>& write);

} // namespace qn
