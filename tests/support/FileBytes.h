#pragma once
// Whole files as bytes, for tests that prepare or inspect what the program stores.
#include <fstream>
#include <iterator>
#include <string>

namespace qn::test {

// "" when the file cannot be read.
inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace qn::test
