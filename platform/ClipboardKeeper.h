#pragma once
// Keeps the letter on the clipboard after the program has ended. On X11 the
// clipboard lives in its owner, so at exit the picture is handed to a small
// detached process (quillnote-clipkeeper), which passes it on to a clipboard
// manager when one runs and otherwise serves it until another client takes
// the clipboard. Elsewhere this does nothing.
#include <QByteArray>
#include <QString>

#include <chrono>

namespace qn {

class ClipboardKeeper {
public:
    enum class Result {
        Kept,            // the keeper owns the clipboard now
        NothingToKeep,   // no picture remembered, or the clipboard was taken since
        NotX11,
        NoKeeper,        // the keeper program was not found or could not start
        Failed,          // the keeper did not confirm within the bound
    };

    // The PNG bytes just put on the clipboard (implicitly shared, not copied):
    // the keeper takes these very bytes, nothing is encoded at exit.
    void Remember(const QByteArray& png);
    void Forget();
    bool HasPicture() const { return !png_.isEmpty(); }

    // Starts the keeper when this process still owns the clipboard with the
    // remembered picture; waits at most `bound` for it to take over.
    Result HandOver(std::chrono::milliseconds bound = std::chrono::milliseconds(3000));

    // $QN_CLIPKEEPER when set, else quillnote-clipkeeper beside the executable
    // or in the installed helper folder.
    static QString KeeperPath();
    // Process id of the keeper started by the last successful HandOver.
    long KeeperPid() const { return keeperPid_; }
    static const char* Describe(Result result);

private:
    QByteArray png_;
    long keeperPid_ = 0;
};

} // namespace qn
