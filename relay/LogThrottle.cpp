/*
 * Counts admitted lines per second, in total and per kind. Any change of second moves the
 * held-back count into the reportable one and resets the counts, so TakeSuppressed reports only
 * seconds that have finished.
 */
#include "relay/LogThrottle.h"

namespace qn::relay {

bool LogThrottle::Admit(const void* kind, long long second)
{
    if (second != m_second) {
        m_reportable += m_suppressed;
        m_suppressed = 0;
        m_second = second;
        m_total = 0;
        m_kinds.clear();
    }
    if (m_total >= kTotal || m_kinds[kind] >= kPerKind) {
        ++m_suppressed;
        return false;
    }
    ++m_total;
    ++m_kinds[kind];
    return true;
}

long long LogThrottle::TakeSuppressed()
{
    const long long n = m_reportable;
    m_reportable = 0;
    return n;
}

} // namespace qn::relay
