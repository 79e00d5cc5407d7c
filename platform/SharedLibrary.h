#pragma once
// A dynamic library handle (dlopen/dlsym). Each successful Open/FindLoaded
// holds one reference; Close (or the destructor) drops it. Release() forgets
// the handle without closing, for references kept for the rest of the run.
#include <string>

namespace qn {

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads the library from the path.
    bool Open(const std::string& path);
    // Takes a reference only when the library is already loaded (RTLD_NOLOAD).
    bool FindLoaded(const std::string& path);
    void* Symbol(const char* name) const;
    void Close();
    void Release() { handle_ = nullptr; }
    bool IsOpen() const { return handle_ != nullptr; }
    // dlerror() text of the last failure.
    const std::string& Error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

} // namespace qn
