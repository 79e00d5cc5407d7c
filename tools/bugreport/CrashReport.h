#pragma once
// The text report of one crash and the folder that keeps the newest reports.
#include "ThreadStacks.h"
#include "host/VTExceptionContext.h"

#include <ctime>
#include <string>
#include <vector>

namespace qn {

class CrashReport {
public:
    static constexpr std::size_t kKept = 20;

    struct Facts {
        const VTExceptionContext* record = nullptr;
        std::time_t when = 0;
        std::string version;
        std::string executable;
        std::vector<ThreadStacks::Thread> threads;
        std::string stacksError;  // why there are no backtraces
    };

    static std::string Format(const Facts& facts);

    // Writes `text` into `folder` (created when missing) as <name>.txt through
    // a temporary file, then removes the oldest reports beyond kKept.
    // The path written, or empty.
    static std::string Keep(const std::string& folder, const std::string& name, const std::string& text);

    static const char* SignalName(int signal);
    static const char* CodeName(int signal, int code);
};

} // namespace qn
