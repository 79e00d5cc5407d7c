#pragma once
// The command line of a process as one text, the stand-in of GetCommandLineW:
// the arguments joined by blanks, each one with a blank, a quote or nothing in
// it quoted (an inner quote as \"), so that the text tokenises back into them.
#include <string>
#include <sys/types.h>
#include <vector>

namespace qn {

class ProcessCommandLine {
public:
    static std::wstring Join(const std::vector<std::string>& args);
    // The arguments of a running process (/proc/<pid>/cmdline); empty when unreadable.
    static std::vector<std::string> Arguments(pid_t pid);
    static std::vector<std::string> OwnArguments();
};

} // namespace qn
