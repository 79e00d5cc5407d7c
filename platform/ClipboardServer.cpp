/*
 * Serves one PNG on the X11 CLIPBOARD selection over a plain Xlib connection. Open creates a
 * hidden 1 x 1 window and interns the atoms, and TakeOwnership claims the selection with a real
 * server time. HandToManager and ServeUntilLost then run event loops that route every event
 * through Handle. Handle answers requests via AnswerRequest and Convert, tracks SelectionClear,
 * and feeds property deletions to ContinueTransfer for INCR chunks kept in transfers_.
 */
#include "platform/ClipboardServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <vector>

namespace qn {

namespace {

using Clock = std::chrono::steady_clock;

// Requestors may vanish mid-transfer; their BadWindow must not end the process.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// An INCR transfer not advanced for this long is dropped, so a requestor that vanished cannot hold
// ServeUntilLost's drain loop open.
constexpr auto kStaleTransfer = std::chrono::seconds(10);

} // namespace

ClipboardServer::ClipboardServer(std::string png)
    : png_(std::move(png))
{
}

ClipboardServer::~ClipboardServer()
{
    if (display_) {
        if (window_)
            XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
}

Atom ClipboardServer::Intern(const char* name)
{
    return XInternAtom(display_, name, False);
}

bool ClipboardServer::Open(const char* displayName)
{
    display_ = XOpenDisplay(displayName);
    if (!display_)
        return false;
    XSetErrorHandler(IgnoreXError);
    const int screen = DefaultScreen(display_);
    // Placed off-screen and not mapped; it is the selection owner, the requestor toward the
    // manager and the holder of the _QN_CLIPKEEPER property.
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
    clipboard_ = Intern("CLIPBOARD");
    targets_ = Intern("TARGETS");
    timestamp_ = Intern("TIMESTAMP");
    multiple_ = Intern("MULTIPLE");
    atomPair_ = Intern("ATOM_PAIR");
    incr_ = Intern("INCR");
    png_type_ = Intern("image/png");
    manager_ = Intern("CLIPBOARD_MANAGER");
    saveTargets_ = Intern("SAVE_TARGETS");
    property_ = Intern("_QN_CLIPKEEPER");
    // A size set earlier through SetChunkSize is kept; only zero takes the default derived from
    // the server.
    if (chunk_ == 0) {
        // Stay well below the largest request the server takes.
        const long maxRequestBytes = XMaxRequestSize(display_) * 4;
        chunk_ = static_cast<std::size_t>(std::min<long>(maxRequestBytes - 1024, 256 * 1024));
    }
    return true;
}

// A real server time for the ownership: append nothing to our own property and
// read the time stamp of the PropertyNotify it causes.
unsigned long ClipboardServer::ServerTime()
{
    unsigned char none = 0;
    XChangeProperty(display_, window_, property_, XA_STRING, 8, PropModeAppend, &none, 0);
    XFlush(display_);
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    XEvent event;
    while (NextEvent(event, deadline)) {
        if (event.type == PropertyNotify && event.xproperty.window == window_ &&
            event.xproperty.atom == property_)
            return event.xproperty.time;
        // Other events that arrive during the wait are handled, not dropped, so no request goes
        // unanswered.
        Handle(event);
    }
    // After 2 s without the notify this falls back to CurrentTime (0), so every request time then
    // passes AnswerRequest's timeliness check.
    return CurrentTime;
}

bool ClipboardServer::TakeOwnership()
{
    if (!display_)
        return false;
    ownedSince_ = ServerTime();
    XSetSelectionOwner(display_, clipboard_, window_, ownedSince_);
    // The server can refuse the ownership, so it is read back rather than assumed.
    owned_ = XGetSelectionOwner(display_, clipboard_) == window_;
    return owned_;
}

bool ClipboardServer::NextEvent(XEvent& event, Clock::time_point deadline)
{
    for (;;) {
        // Events that Xlib has already queued come first; polling the socket alone would miss
        // them.
        if (XPending(display_) > 0) {
            XNextEvent(display_, &event);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        // Polls in slices of at most 1 s so stale transfers are pruned even on a quiet connection:
        // 2500 ms left waits 1000, 1000, then 500.
        const int timeout = static_cast<int>(std::min<long long>(left.count(), 1000));
        // An interrupted poll just loops; any other poll error ends the wait like a time-out.
        if (poll(&fd, 1, timeout) < 0 && errno != EINTR)
            return false;
        DropStaleTransfers();
    }
}

void ClipboardServer::Handle(const XEvent& event)
{
    switch (event.type) {
    case SelectionRequest:
        AnswerRequest(event);
        break;
    case SelectionClear:
        // Only the loss of CLIPBOARD ends ownership; a clear for another selection is ignored.
        if (event.xselectionclear.selection == clipboard_)
            owned_ = false;
        break;
    case PropertyNotify:
        // A requestor deleting the property is the INCR request for the next chunk; NewValue
        // notices are ignored.
        if (event.xproperty.state == PropertyDelete)
            ContinueTransfer(event.xproperty.window, event.xproperty.atom);
        break;
    case SelectionNotify:
        if (event.xselection.requestor == window_ && event.xselection.selection == manager_)
            managerAnswer_ = event.xselection.property == None ? 2 : 1;
        break;
    default:
        break;
    }
}

void ClipboardServer::AnswerRequest(const XEvent& event)
{
    const XSelectionRequestEvent& request = event.xselectionrequest;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display_;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    // Obsolete clients name no property: the target doubles as one.
    const Atom property = request.property == None ? request.target : request.property;
    // Requests stamped before our ownership time are refused; requests with CurrentTime are always
    // accepted.
    const bool timely = request.time == CurrentTime || request.time >= ownedSince_;
    if (owned_ && request.selection == clipboard_ && request.owner == window_ && timely) {
        if (request.target == multiple_) {
            // The property holds (target, property) pairs; failed pairs get None.
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (request.property != None &&
                XGetWindowProperty(display_, request.requestor, request.property, 0, 1024, False,
                                   AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
                data && format == 32) {
                // Example: a property of four atoms holds two pairs, converted at indexes 0/1 and
                // 2/3; an odd trailing atom is written back unchanged.
                std::vector<Atom> pairs(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + count);
                for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
                    if (!Convert(request.requestor, pairs[i], pairs[i + 1]))
                        pairs[i + 1] = None;
                }
                XChangeProperty(display_, request.requestor, request.property, atomPair_, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
                reply.property = request.property;
            }
            if (data)
                XFree(data);
        } else if (Convert(request.requestor, request.target, property)) {
            reply.property = property;
        }
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
}

bool ClipboardServer::Convert(XID requestor, Atom target, Atom property)
{
    if (property == None)
        return false;
    if (target == targets_) {
        Atom list[] = {targets_, timestamp_, multiple_, png_type_};
        XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(list), 4);
        return true;
    }
    if (target == timestamp_) {
        long time = static_cast<long>(ownedSince_);
        XChangeProperty(display_, requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&time), 1);
        return true;
    }
    if (target != png_type_)
        return false;
    // Up to chunk_ bytes go in one property write: with chunk_ 261116, a 204800-byte picture goes
    // whole and a 307200-byte one goes through INCR.
    if (png_.size() <= chunk_) {
        XChangeProperty(display_, requestor, property, png_type_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(png_.data()), static_cast<int>(png_.size()));
        return true;
    }
    // INCR: announce the size; each deletion of the property by the requestor
    // asks for the next chunk, a zero-length chunk ends the transfer.
    XSelectInput(display_, requestor, PropertyChangeMask);
    long size = static_cast<long>(png_.size());
    XChangeProperty(display_, requestor, property, incr_, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&size), 1);
    transfers_[{requestor, property}] = Transfer{0, false, Clock::now()};
    return true;
}

void ClipboardServer::ContinueTransfer(XID window, Atom property)
{
    auto it = transfers_.find({window, property});
    if (it == transfers_.end())
        return;
    Transfer& transfer = it->second;
    // The deletion after the zero-length chunk means the requestor has everything; only then is
    // the entry removed.
    if (transfer.finished) {
        transfers_.erase(it);
        return;
    }
    // Example: 600000 bytes with chunk_ 261116 go out as 261116, 261116, 77768, then 0, which sets
    // finished.
    const std::size_t length = std::min(chunk_, png_.size() - transfer.offset);
    XChangeProperty(display_, window, property, png_type_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(png_.data() + transfer.offset), static_cast<int>(length));
    transfer.offset += length;
    transfer.finished = length == 0;
    transfer.touched = Clock::now();
    XFlush(display_);
}

void ClipboardServer::DropStaleTransfers()
{
    const auto now = Clock::now();
    for (auto it = transfers_.begin(); it != transfers_.end();) {
        if (now - it->second.touched > kStaleTransfer)
            it = transfers_.erase(it);
        else
            ++it;
    }
}

ClipboardServer::Handover ClipboardServer::HandToManager(std::chrono::milliseconds timeout)
{
    if (!display_ || XGetSelectionOwner(display_, manager_) == None)
        return Handover::NoManager;
    // Cleared first so that an answer from an earlier call is not taken for this one.
    managerAnswer_ = 0;
    // The manager reads our targets while this request is pending, so the loop below must keep
    // answering SelectionRequests through Handle.
    XConvertSelection(display_, manager_, saveTargets_, property_, window_, ownedSince_);
    XFlush(display_);
    const auto deadline = Clock::now() + timeout;
    XEvent event;
    while (managerAnswer_ == 0 && NextEvent(event, deadline))
        Handle(event);
    if (managerAnswer_ == 1)
        return Handover::Saved;
    return managerAnswer_ == 2 ? Handover::Refused : Handover::TimedOut;
}

bool ClipboardServer::ServeUntilLost(std::chrono::milliseconds limit, std::chrono::milliseconds drain)
{
    const auto deadline = Clock::now() + limit;
    XEvent event;
    while (owned_ && NextEvent(event, deadline))
        Handle(event);
    // Read before the drain, so a loss that arrives only while draining still counts as false.
    const bool lost = !owned_;
    // Let requestors that started before the loss finish their INCR transfers.
    const auto drainUntil = std::min(deadline, Clock::now() + drain);
    while (!transfers_.empty() && NextEvent(event, drainUntil))
        Handle(event);
    return lost;
}

} // namespace qn
