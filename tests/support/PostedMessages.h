#pragma once
// A message port that records the numbers of the messages posted or sent to it.
#include "platform/MessagePort.h"

#include <QCoreApplication>
#include <cstdint>
#include <utility>
#include <vector>

namespace qn::test {

struct PostedMessages {
    std::vector<std::uint32_t> list;
    MessagePort port{[this](std::uint32_t m, WPARAM, LPARAM) {
        list.push_back(m);
        return LRESULT(0);
    }};
    // Delivers what is pending, then hands over and forgets what arrived.
    std::vector<std::uint32_t> Take()
    {
        QCoreApplication::sendPostedEvents(&port);
        return std::exchange(list, {});
    }
};

} // namespace qn::test
