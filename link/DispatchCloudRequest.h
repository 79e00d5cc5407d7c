#pragma once
// The UI-thread half of the phone link: decoding requests and acting on them.
#include "letter/InkStroke.h"
#include "link/CloudRequest.h"

#include <optional>
#include <string>

class ILinkRequestSink;
class LinkQueue;

namespace Json {
class Value;
}

// Pairs beyond this in one "penwork" request refuse the request: a whole
// character is a few hundred points, and the frame limit alone allows ~250k.
constexpr std::size_t kMaxPenworkPairs = 16384;

// "penwork" members onto GLYPH_CELL. Without "strokes" or "intervals" there
// is nothing to hand to the canvas (nullopt). Logs the size line.
std::optional<InkStrokeList> DecodePenwork(const Json::Value& request);

// Logs, parses and acts on one request.
void DispatchCloudRequest(const CloudRequest& request, ILinkRequestSink& sink);

// One TIMER_LINK_POLL tick: takes at most one request and dispatches it.
// Returns whether one was taken.
bool DrainOneCloudRequest(LinkQueue& queue, ILinkRequestSink& sink);
