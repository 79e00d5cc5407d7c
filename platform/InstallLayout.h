#pragma once
// Where the program's own files are. In a build tree the helper programs and
// libvtxlog.so lie beside the executable; installed, the executable is in
// <prefix>/bin and they are in <prefix>/libexec/quillnote (helper programs) and
// <prefix>/lib/<arch>/quillnote (libvtxlog.so). The installed folders are
// taken relative to the executable's folder, so an unpacked package works
// from any root.
#include <string>

namespace qn {

class InstallLayout {
public:
    // The helper program `name` (quillnote-clipkeeper, ...): beside the
    // executable when it is there, else in the installed helper folder.
    static std::string HelperProgram(const std::string& name);
    // The private shared library `name`, found the same way.
    static std::string PrivateLibrary(const std::string& name);

    // The installed folders themselves (they need not exist).
    static std::string HelperFolder();
    static std::string LibraryFolder();
};

} // namespace qn
