// Desktop receive path: one websocket frame through the socket.io packet
// parser and event dispatch, then (for "msg"/"notify") through the request
// queue and the dispatcher that decodes strokes.
#include "link/DispatchCloudRequest.h"
#include "link/ILinkRequestSink.h"
#include "link/LinkQueue.h"
#include "sio/EventDispatch.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

class CountingSink : public ILinkRequestSink {
public:
    std::size_t points = 0;
    void AddStrokes(const InkStrokeList& list) override
    {
        for (const InkStroke& s : list)
            points += s.size();
    }
    void CommitGlyph() override {}
    void KeySpace() override {}
    void KeyLineBreak() override {}
    void KeyDelete() override {}
    void CopyAndSend() override {}
    void SetGuestOnline(bool) override {}
    void RestartGuestIdleTimer() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static LinkQueue queue;
    static const sio::EventDispatch::Listeners listeners{
        {"msg", [](const std::string& json, const std::string& at) { queue.Append(json, at); }},
        {"notify", [](const std::string& json, const std::string& at) { queue.Append(json, at); }},
    };
    const std::string frame(reinterpret_cast<const char*>(data), size);
    sio::EventDispatch::Dispatch(frame, listeners, "2024-01-01 00:00:00.000");
    // The raw bytes as a request too, so the dispatcher sees every shape.
    queue.Append(frame, "2024-01-01 00:00:00.000");
    CountingSink sink;
    while (DrainOneCloudRequest(queue, sink)) {
    }
    return 0;
}
