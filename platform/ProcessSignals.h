#pragma once
// Process-wide signal dispositions set once at start-up.
namespace qn {

class ProcessSignals {
public:
    // A closed stderr pipe (log and relay lines go there) must not kill the
    // program: writes then fail with EPIPE, which the writers already ignore.
    static void IgnoreBrokenPipe();
};

} // namespace qn
