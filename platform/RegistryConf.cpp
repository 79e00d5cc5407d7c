#include "platform/RegistryConf.h"

#include "platform/Folders.h"
#include "platform/IniFile.h"
#include "platform/Utf16.h"

namespace qn {
namespace {

std::optional<std::string> ReadValue(const std::string& file, const std::string& name)
{
    IniFile ini;
    if (IniFile::Load(file, ini) != IniFile::Status::Ok)
        return std::nullopt;
    std::wstring value = ini.GetString(L"", Utf8ToWide(name), L"", 4096);
    if (value.empty())
        return std::nullopt;
    return WideToUtf8(value);
}

} // namespace

std::string RegistryConf::UserFile() { return Folders::Join(Folders::ConfigHome(), kRelativePath); }

std::string RegistryConf::MachineFile(const std::string& configDir) { return Folders::Join(configDir, kRelativePath); }

std::optional<std::string> RegistryConf::ReadMachine(const std::string& name)
{
    for (const std::string& dir : Folders::ConfigDirs())
        if (auto v = ReadValue(MachineFile(dir), name))
            return v;
    return std::nullopt;
}

std::optional<std::string> RegistryConf::ReadUser(const std::string& name) { return ReadValue(UserFile(), name); }

} // namespace qn
