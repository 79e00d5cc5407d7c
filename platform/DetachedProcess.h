#pragma once
// Starting another program that lives on by itself (the IME's configuration
// tool): its own session, no terminal, standard streams on /dev/null, and
// nobody waits for it.
#include <string>
#include <vector>

namespace qn {

class DetachedProcess {
public:
    // Starts `program` with `args` (argv[1..]) in `workDir` (empty: ours);
    // false when it could not be started. The program is not our child, so
    // nobody has to reap it.
    static bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& workDir);
};

} // namespace qn
