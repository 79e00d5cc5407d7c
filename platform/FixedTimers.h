#pragma once
// Timers with fixed numeric ids, one QTimer per id, all delivered to one
// callback on the owner's thread. Setting an id that runs restarts it.
#include <QObject>
#include <functional>
#include <map>

class QTimer;

namespace qn {

class FixedTimers : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(int id)>;

    explicit FixedTimers(Callback callback, QObject* parent = nullptr);

    void Set(int id, int periodMs);
    void Kill(int id);
    void KillAll();
    bool IsActive(int id) const;

    // Tests run the fixed periods faster: every period is multiplied by this
    // factor (default 1, or the QN_TIMER_SCALE environment variable).
    static void SetPeriodScale(double scale);
    static double PeriodScale();

private:
    Callback callback_;
    std::map<int, QTimer*> timers_;
};

} // namespace qn
