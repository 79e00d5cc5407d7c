#pragma once
// Numbered window messages between the program's windows and threads. A window
// owns a MessagePort; posting queues the message on the port's thread, sending
// runs the handler and returns its result.
//
// Every message is a MessageId<W, L> from platform/MessageRegistry.h, which names
// what it carries, so the compiler checks each payload where it is posted or sent:
//   - nothing:                 MessageId<>
//   - one or two plain values: MessageId<int>, MessageId<Code, std::uintptr_t>
//     (integers or enums, carried in wParam and lParam)
//   - an object:               MessageId<InkStrokeList>, MessageId<std::string>
//     A posted object is copied into the message, which owns it until it has
//     been handled; a sent one is borrowed for the call, during which the
//     sender waits. Either way the handler reads it with WParamOf and may use
//     it only during the call. No payload is ever a pointer.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

namespace qn {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

template <class T>
inline constexpr bool kWordPayload = std::is_integral_v<T> || std::is_enum_v<T>;

template <class W = void, class L = void>
struct MessageId {
    static_assert(!std::is_pointer_v<W> && !std::is_pointer_v<L> && !std::is_member_pointer_v<W> &&
                      !std::is_member_pointer_v<L> && !std::is_reference_v<W> && !std::is_reference_v<L>,
                  "a message never carries a pointer or a reference: name the value or the object");
    static_assert(std::is_void_v<L> || (kWordPayload<W> && kWordPayload<L>),
                  "an lParam value goes with a plain wParam value only");

    std::uint32_t number;
    constexpr operator std::uint32_t() const { return number; }
};

class MessagePort : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<LRESULT(std::uint32_t msg, WPARAM wParam, LPARAM lParam)>;

    explicit MessagePort(Handler handler, QObject* parent = nullptr);

    // Queue the message; safe from any thread.
    void Post(MessageId<> id) { PostWords(id, 0, 0); }
    template <class W>
    void Post(MessageId<W> id, const std::type_identity_t<W>& w);
    template <class W, class L>
        requires(!std::is_void_v<L>)
    void Post(MessageId<W, L> id, std::type_identity_t<W> w, std::type_identity_t<L> l)
    {
        PostWords(id, static_cast<WPARAM>(w), static_cast<LPARAM>(l));
    }

    // Direct call on the port's own thread; from any other thread it blocks
    // until the port's thread has handled the message.
    LRESULT Send(MessageId<> id) { return SendWords(id, 0, 0); }
    template <class W>
    LRESULT Send(MessageId<W> id, const std::type_identity_t<W>& w);
    template <class W, class L>
        requires(!std::is_void_v<L>)
    LRESULT Send(MessageId<W, L> id, std::type_identity_t<W> w, std::type_identity_t<L> l)
    {
        return SendWords(id, static_cast<WPARAM>(w), static_cast<LPARAM>(l));
    }

protected:
    bool event(QEvent* e) override;

private:
    void PostWords(std::uint32_t msg, WPARAM wParam, LPARAM lParam, std::shared_ptr<const void> owned = {});
    LRESULT SendWords(std::uint32_t msg, WPARAM wParam, LPARAM lParam);

    Handler handler_;
};

template <class W>
void MessagePort::Post(MessageId<W> id, const std::type_identity_t<W>& w)
{
    if constexpr (kWordPayload<W>) {
        PostWords(id, static_cast<WPARAM>(w), 0);
    } else {
        auto copy = std::make_shared<const W>(w);
        const auto address = reinterpret_cast<WPARAM>(copy.get());
        PostWords(id, address, 0, std::move(copy));
    }
}

template <class W>
LRESULT MessagePort::Send(MessageId<W> id, const std::type_identity_t<W>& w)
{
    if constexpr (kWordPayload<W>)
        return SendWords(id, static_cast<WPARAM>(w), 0);
    else
        return SendWords(id, reinterpret_cast<WPARAM>(&w), 0);
}

// What a message carries, read in its handler: a plain value, or the object,
// valid until the handler returns.
template <class W, class L>
decltype(auto) WParamOf(MessageId<W, L>, WPARAM wParam)
{
    static_assert(!std::is_void_v<W>, "this message carries nothing");
    if constexpr (kWordPayload<W>)
        return static_cast<W>(wParam);
    else
        return static_cast<const W&>(*reinterpret_cast<const W*>(wParam));
}

template <class W, class L>
L LParamOf(MessageId<W, L>, LPARAM lParam)
{
    static_assert(!std::is_void_v<L>, "this message carries nothing in lParam");
    return static_cast<L>(lParam);
}

} // namespace qn
