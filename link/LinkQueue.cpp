/*
 * Implements the bounded request queue. Each request is charged the sizes of its JSON and its
 * receive time against a byte budget, on top of the count limit. Append refuses and logs when
 * either limit would be passed, while TakeFront and Clear give the bytes back.
 */
#include "link/LinkQueue.h"

#include "host/Log.h"

bool LinkQueue::Append(const std::string& json, const std::string& receivedAt)
{
    return Append(CloudRequest{receivedAt, json});
}

bool LinkQueue::Append(CloudRequest request)
{
    {
        std::lock_guard lock(mutex_);
        const std::size_t size = request.json.size() + request.receivedAt.size();
        // Both limits are checked before insertion: with 4096 requests already waiting, or when
        // this one would take the total past 64 MiB, it is refused.
        if (requests_.size() < kMaxPending && bytes_ + size <= kMaxPendingBytes) {
            bytes_ += size;
            requests_.push_back(std::move(request));
            return true;
        }
    }
    // Logged after the lock is released; the refused request is then discarded.
    qn::Log(64, qn::kLogQuillnote, L"WLAN request - Queue full, dropped : %S", request.receivedAt.c_str());
    return false;
}

bool LinkQueue::Empty() const
{
    std::lock_guard lock(mutex_);
    return requests_.empty();
}

std::optional<CloudRequest> LinkQueue::TakeFront()
{
    std::lock_guard lock(mutex_);
    if (requests_.empty())
        return std::nullopt;
    CloudRequest front = std::move(requests_.front());
    requests_.pop_front();
    bytes_ -= front.json.size() + front.receivedAt.size();
    return front;
}

void LinkQueue::Clear()
{
    std::lock_guard lock(mutex_);
    requests_.clear();
    bytes_ = 0;
}

std::size_t LinkQueue::Size() const
{
    std::lock_guard lock(mutex_);
    return requests_.size();
}
