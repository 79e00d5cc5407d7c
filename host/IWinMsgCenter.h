#pragma once
// The IME's inter-process message centre: every participating process has one;
// a send reaches all the others. Received messages are handed to the
// registered users on the centre's own thread.
#include "platform/MessageRegistry.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qn {

class IWinMsgCenter;

// A received copy-data message reaches the users as UM_WINMSG_COPYDATA (MessageRegistry.h).
struct WinMsgCopyData {
    std::uint32_t tag;
    std::u16string text;
};

// How a send went: peers reached, peers that did not take it within the
// time-out, peers found dead (their sockets were removed), other failures.
struct WinMsgSendSummary {
    unsigned sent = 0;
    unsigned timedOut = 0;
    unsigned gone = 0;
    unsigned failed = 0;
};

class IWinMsgCenterUser {
public:
    // Runs on the centre's thread. True when the message was taken.
    virtual bool OnWinMsg(std::uint32_t msg, WPARAM wParam, LPARAM lParam) = 0;
    // Registers the user with `center` (and keeps it for unregistering).
    virtual void SetMsgCenter(IWinMsgCenter* center) = 0;

protected:
    ~IWinMsgCenterUser() = default;
};

class IWinMsgDispatcher {
public:
    virtual bool Dispatch(std::uint32_t msg, WPARAM wParam, LPARAM lParam) = 0;

protected:
    ~IWinMsgDispatcher() = default;
};

class IWinMsgCenter {
public:
    using Done = std::function<void(const WinMsgSendSummary&)>;

    virtual void AddUser(IWinMsgCenterUser* user) = 0;
    virtual void RemoveUser(IWinMsgCenterUser* user) = 0;
    // Copy-data with a tag (a registered number travels as its name) to every other process.
    virtual void SendText(std::uint32_t tag, std::u16string text, Done done = {}) = 0;
    // A plain message to every other process.
    virtual void PostToAll(std::uint32_t msg, WPARAM wParam, LPARAM lParam, Done done = {}) = 0;
    // The handle other processes know this one by; 0 when the centre did not start.
    virtual std::uint32_t Handle() const = 0;

protected:
    ~IWinMsgCenter() = default;
};

} // namespace qn
