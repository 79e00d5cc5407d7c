/*
 * Derives the installed helper and library folders from the executable's folder and a relative
 * path set at build time. A file found beside the executable is preferred over the installed one.
 * Collapse folds leading "../" steps into the base, and BesideOrIn checks beside the executable
 * first.
 */
#include "platform/InstallLayout.h"

#include "platform/Folders.h"

#include <unistd.h>

// Set by the build from the install layout (relative to the program's bin folder).
#ifndef QN_HELPER_DIR_FROM_BIN
#define QN_HELPER_DIR_FROM_BIN "../libexec/quillnote"
#endif
#ifndef QN_LIBRARY_DIR_FROM_BIN
#define QN_LIBRARY_DIR_FROM_BIN "../lib/quillnote"
#endif

namespace qn {

namespace {

// "a/bin/../libexec" -> "a/libexec": the paths show up in logs.
std::string Collapse(const std::string& folder, std::string relative)
{
    std::string base = folder;
    // Each leading "../" drops one trailing component of the base. Example: "/opt/app/bin" with
    // "../libexec/x" gives "/opt/app/libexec/x". The loop stops at the root or when the base has
    // no '/', leaving any remaining "../" in the relative part.
    while (relative.rfind("../", 0) == 0) {
        const auto slash = base.rfind('/');
        if (slash == std::string::npos || slash == 0)
            break;
        base.erase(slash);
        relative.erase(0, 3);
    }
    return Folders::Join(base, relative);
}

std::string BesideOrIn(const std::string& installed, const std::string& name, bool program)
{
    const std::string beside = Folders::Join(Folders::ExecutableDir(), name);
    // A helper program must be executable by this process, while a library only has to be a
    // regular file. When the test fails, the installed path is returned without checking that it
    // exists.
    if (program ? access(beside.c_str(), X_OK) == 0 : Folders::IsFile(beside))
        return beside;
    return Folders::Join(installed, name);
}

} // namespace

std::string InstallLayout::HelperFolder()
{
    return Collapse(Folders::ExecutableDir(), QN_HELPER_DIR_FROM_BIN);
}

std::string InstallLayout::LibraryFolder()
{
    return Collapse(Folders::ExecutableDir(), QN_LIBRARY_DIR_FROM_BIN);
}

std::string InstallLayout::HelperProgram(const std::string& name)
{
    return BesideOrIn(HelperFolder(), name, true);
}

std::string InstallLayout::PrivateLibrary(const std::string& name)
{
    return BesideOrIn(LibraryFolder(), name, false);
}

} // namespace qn
