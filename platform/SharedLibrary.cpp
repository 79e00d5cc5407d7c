/*
 * Wraps a dlopen handle as a move-only owner. Open and FindLoaded first drop any reference already
 * held, then load with all symbols resolved at once and kept out of the global namespace; on
 * failure they store dlerror's text, on success they clear it. A moved-from object is left without
 * a handle, so its destructor closes nothing.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>
#include <utility>

namespace qn {
namespace {

std::string LastError()
{
    const char* e = dlerror();
    // dlerror gives null when no error is pending, which becomes empty text.
    return e ? e : "";
}

} // namespace

SharedLibrary::~SharedLibrary() { Close(); }

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_))
{
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept
{
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool SharedLibrary::Open(const std::string& path)
{
    Close();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    error_ = handle_ ? "" : LastError();
    return handle_ != nullptr;
}

bool SharedLibrary::FindLoaded(const std::string& path)
{
    Close();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    error_ = handle_ ? "" : LastError();
    return handle_ != nullptr;
}

void* SharedLibrary::Symbol(const char* name) const
{
    return handle_ ? dlsym(handle_, name) : nullptr;
}

void SharedLibrary::Close()
{
    if (handle_)
        dlclose(handle_);
    handle_ = nullptr;
}

} // namespace qn
