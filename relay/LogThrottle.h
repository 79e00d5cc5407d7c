#pragma once
// How many log lines a second may let through: a share for each kind of line
// (its format), so that a peer flooding one kind of bad packet cannot hide the
// other kinds, and a cap on all of them together.
#include <cstddef>
#include <unordered_map>

namespace qn::relay {

class LogThrottle {
public:
    static constexpr int kPerKind = 20;
    static constexpr int kTotal = 100;

    // Whether a line of this kind, written in this second, is let through.
    // Lines held back are counted until a line of a later second asks.
    bool Admit(const void* kind, long long second);
    // The lines held back in the seconds before the last Admit's, once.
    long long TakeSuppressed();

private:
    long long m_second = 0;
    int m_total = 0;
    std::unordered_map<const void*, int> m_kinds;
    long long m_suppressed = 0;
    long long m_reportable = 0;
};

} // namespace qn::relay
