#pragma once
// One phone request on its way from the network thread to the UI thread.
#include <string>

struct CloudRequest {
    std::string receivedAt;  // local time of arrival, "YYYY-MM-DD hh:mm:ss.mmm"
    std::string json;        // the event's first argument as compact JSON
};
