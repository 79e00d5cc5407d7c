#pragma once
// Where the build put the programs and libraries the tests start or load:
// beside Quillnote, in <build folder>/app.
#include "platform/Folders.h"

#include <cstdlib>
#include <string>

namespace qn::test {

// $QN_BINARY_DIR (ctest sets it), else the build folder above the test executable.
inline std::string BinaryDir()
{
    const char* dir = std::getenv("QN_BINARY_DIR");
    return dir && *dir ? std::string(dir) : Folders::ExecutableDir() + "/..";
}

// <build folder>/app/<name>.
inline std::string BuiltFile(const std::string& name) { return BinaryDir() + "/app/" + name; }

} // namespace qn::test
