/*
 * IIMEBuffer is the side the store fills in. CIMEBuffer keeps the last narrow text and the last
 * wide text apart, and callers read them back through Narrow and Wide.
 */
#pragma once
// Small text buffers the configuration store copies its answers into.
#include <string>
#include <string_view>

namespace qn {

class IIMEBuffer {
public:
    virtual void SetNarrow(std::string_view text) = 0;
    virtual void SetWide(std::wstring_view text) = 0;
    virtual void Clear() = 0;

protected:
    // Protected and non-virtual, so a buffer is never deleted through this interface.
    ~IIMEBuffer() = default;
};

class CIMEBuffer final : public IIMEBuffer {
public:
    void SetNarrow(std::string_view text) override { narrow_ = text; }
    void SetWide(std::wstring_view text) override { wide_ = text; }
    void Clear() override
    {
        narrow_.clear();
        wide_.clear();
    }

    const std::string& Narrow() const { return narrow_; }
    const std::wstring& Wide() const { return wide_; }

private:
    std::string narrow_;
    std::wstring wide_;
};

} // namespace qn
