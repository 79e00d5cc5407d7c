#pragma once
// First-in first-out queue of phone requests: the network thread appends,
// the UI thread takes one per poll tick. The mutex is held only for one
// append, one emptiness check or one removal.
#include "link/CloudRequest.h"

#include <deque>
#include <mutex>
#include <optional>

class LinkQueue {
public:
    // Requests waiting beyond this are refused (logged), so a flooding peer
    // cannot grow the queue without limit while the UI takes 10 per second.
    static constexpr std::size_t kMaxPending = 4096;
    static constexpr std::size_t kMaxPendingBytes = 64 * 1024 * 1024;

    // Network thread: the "msg"/"notify" listener, arguments as the
    // socket.io client passes them. Returns false when the queue is full.
    bool Append(const std::string& json, const std::string& receivedAt);
    bool Append(CloudRequest request);

    bool Empty() const;
    std::optional<CloudRequest> TakeFront();
    // A new session starts with an empty queue.
    void Clear();
    std::size_t Size() const;

private:
    mutable std::mutex mutex_;
    std::deque<CloudRequest> requests_;
    std::size_t bytes_ = 0;
};
