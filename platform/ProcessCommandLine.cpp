/*
 * Turns argument lists into one wide command-line text and reads a process's arguments back from
 * procfs. Join puts a blank between arguments and wraps in double quotes any argument that is
 * empty or holds whitespace or a quote, with a backslash before each inner quote, then converts
 * the UTF-8 result to wide text. Arguments splits the NUL-separated cmdline bytes, and
 * OwnArguments applies it to the calling process.
 */
#include "platform/ProcessCommandLine.h"

#include "platform/Utf16.h"

#include <fstream>
#include <iterator>
#include <unistd.h>

namespace qn {
namespace {

bool NeedsQuotes(const std::string& arg)
{
    return arg.empty() || arg.find_first_of(" \t\r\n\"") != std::string::npos;
}

} // namespace

std::wstring ProcessCommandLine::Join(const std::vector<std::string>& args)
{
    std::string line;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (i)
            line += ' ';
        if (!NeedsQuotes(arg)) {
            line += arg;
            continue;
        }
        line += '"';
        for (char c : arg) {
            if (c == '"')
                line += '\\';
            line += c;
        }
        line += '"';
    }
    return Utf8ToWide(line);
}

std::vector<std::string> ProcessCommandLine::Arguments(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\0', start);
        if (end == std::string::npos)
            end = bytes.size();
        args.push_back(bytes.substr(start, end - start));
        // A trailing NUL ends the last argument without adding an empty one: for "a\0b\0" the loop
        // takes "a" and "b" and stops when start reaches 4.
        start = end + 1;
    }
    return args;
}

std::vector<std::string> ProcessCommandLine::OwnArguments() { return Arguments(getpid()); }

} // namespace qn
