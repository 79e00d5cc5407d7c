#pragma once
// One usage event: ordered name/value pairs, the first always Status=<event name>.
#include <string>
#include <vector>

namespace qn {

struct StatField {
    std::wstring name;
    std::wstring value;
};

using StatEvent = std::vector<StatField>;

} // namespace qn
