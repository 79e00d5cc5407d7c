/*
 * Each folder comes from a conf-file value when one is set, else from an XDG or executable
 * default. Either way it goes through Prepared before it is returned.
 */
#include "host/ImeFolders.h"

#include "platform/Folders.h"
#include "platform/RegistryConf.h"

namespace qn {
namespace {

constexpr const char* kImeSubfolder = "Vantor/VantorPinyin";

std::string Prepared(std::string path)
{
    // Trims trailing slashes but keeps a lone "/", so "/a/b//" becomes "/a/b".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    Folders::EnsureFolder(path);
    return path;
}

} // namespace

std::string ImeFolders::UserData()
{
    if (auto v = RegistryConf::ReadUser("AppData"))
        return Prepared(*v);
    return Prepared(Folders::Join(Folders::DataHome(), kImeSubfolder));
}

std::string ImeFolders::CommonData()
{
    if (auto v = RegistryConf::ReadMachine("CommonAppData"))
        return Prepared(*v);
    return Prepared(Folders::Join(Folders::DataDirs().front(), kImeSubfolder));
}

std::string ImeFolders::ProgramFolder()
{
    if (auto v = RegistryConf::ReadMachine("exePath"))
        return Prepared(*v);
    return Prepared(Folders::ExecutableDir());
}

} // namespace qn
