#pragma once
// Notices a top-level window of ours whose native window was destroyed by
// somebody else (the window manager, `xdotool windowclose`): the toolkit keeps
// believing it is shown, so a modal run on it would never end. The handler
// runs on the UI thread after the event, with the lost window.
#include <QAbstractNativeEventFilter>
#include <QWindow>
#include <functional>

namespace qn {

class ForeignWindowLoss : public QAbstractNativeEventFilter {
public:
    using Handler = std::function<void(QWindow* lost)>;

    // Installs one filter for the process (later calls replace the handler).
    static void Install(Handler handler);

    // Releases the dead native window, so that showing the window again makes a new one.
    static void Forget(QWindow* lost);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    Handler handler_;
};

} // namespace qn
