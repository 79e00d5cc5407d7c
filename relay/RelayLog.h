#pragma once
// The relay's own small logger: one line per event on stderr, with a rate limit
// so that a peer flooding bad packets cannot flood the log as well.
#include <functional>
#include <string>

namespace qn::relay {

class RelayLog {
public:
    enum Level { Info, Warning };

    static void Write(Level level, const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Tests and the fuzzer see (or silence) every line; an empty function restores stderr.
    using Observer = std::function<void(Level, const std::string&)>;
    static void SetObserver(Observer observer);
    static void SetQuiet(bool quiet);
};

} // namespace qn::relay
