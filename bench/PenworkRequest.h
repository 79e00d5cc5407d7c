#pragma once
// The phone request the relay benchmarks forward: a socket.io event frame.
#include <string>

namespace qn::bench {

// A penwork of 40 points, like one stroke of a character; intervals[0] carries the sequence number.
inline std::string PenworkRequest(int seq)
{
    std::string strokes, intervals = std::to_string(seq);
    for (int i = 0; i < 40; ++i) {
        strokes += std::to_string(100 + i * 3) + "," + std::to_string(120 + (i * 7) % 90) + ",";
        if (i)
            intervals += ",2";
    }
    strokes += "-1,0";
    intervals += ",0";
    return R"(5::/navi:{"name":"msg","args":[{"type":"penwork","width":300,"height":300,"strokes":[)" + strokes
           + R"(],"intervals":[)" + intervals + "]}]}";
}

} // namespace qn::bench
