#pragma once
// Owns the X11 CLIPBOARD selection with plain Xlib and serves one PNG picture
// (targets TARGETS, TIMESTAMP, MULTIPLE, image/png; large data through INCR).
// Used by the detached clipboard keeper that outlives the program; no Qt here.
#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <utility>

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;
typedef unsigned long XID;
typedef unsigned long Atom;

namespace qn {

class ClipboardServer {
public:
    enum class Handover {
        NoManager,   // no client owns CLIPBOARD_MANAGER
        Saved,       // the manager answered SAVE_TARGETS with success
        Refused,     // the manager answered with property None
        TimedOut,    // no answer within the bound
    };

    explicit ClipboardServer(std::string png);
    ~ClipboardServer();
    ClipboardServer(const ClipboardServer&) = delete;
    ClipboardServer& operator=(const ClipboardServer&) = delete;

    // Opens the display (nullptr = $DISPLAY) and creates the owner window.
    bool Open(const char* displayName = nullptr);
    // Becomes the CLIPBOARD owner; false when the server did not accept it.
    bool TakeOwnership();
    // Asks a running clipboard manager to save our targets and serves its
    // requests meanwhile; returns after its answer or after `timeout`.
    Handover HandToManager(std::chrono::milliseconds timeout);
    // Serves requests until another client takes the clipboard (then finishes
    // transfers in progress for at most `drain`) or `limit` has passed.
    // Returns true when the clipboard was taken by someone else.
    bool ServeUntilLost(std::chrono::milliseconds limit,
                        std::chrono::milliseconds drain = std::chrono::seconds(5));

    bool Owns() const { return owned_; }
    // Data above this size goes out in INCR chunks of this size.
    void SetChunkSize(std::size_t bytes) { chunk_ = bytes; }

private:
    struct Transfer {
        std::size_t offset = 0;
        bool finished = false;   // the closing zero-length chunk was written
        std::chrono::steady_clock::time_point touched;
    };
    using TransferKey = std::pair<XID, Atom>;   // requestor window, property

    // Waits for one event up to `deadline`; false on time-out.
    bool NextEvent(XEvent& event, std::chrono::steady_clock::time_point deadline);
    void Handle(const XEvent& event);
    void AnswerRequest(const XEvent& event);
    bool Convert(XID requestor, Atom target, Atom property);
    void ContinueTransfer(XID window, Atom property);
    void DropStaleTransfers();
    unsigned long ServerTime();
    Atom Intern(const char* name);

    std::string png_;
    Display* display_ = nullptr;
    XID window_ = 0;
    unsigned long ownedSince_ = 0;
    bool owned_ = false;
    std::size_t chunk_ = 0;
    std::map<TransferKey, Transfer> transfers_;
    // Answer to our SAVE_TARGETS request: 0 pending, 1 saved, 2 refused.
    int managerAnswer_ = 0;

    Atom clipboard_ = 0, targets_ = 0, timestamp_ = 0, multiple_ = 0, atomPair_ = 0;
    Atom incr_ = 0, png_type_ = 0, manager_ = 0, saveTargets_ = 0, property_ = 0;
};

} // namespace qn
