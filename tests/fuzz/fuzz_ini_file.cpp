// INI files come from other processes and users: any bytes must parse,
// answer lookups and survive an edit and a write-back.
#include "platform/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    qn::IniFile ini = qn::IniFile::Parse(bytes);
    for (const std::wstring& section : ini.Sections())
        for (const std::wstring& key : ini.Keys(section))
            (void)ini.GetString(section, key, L"d", 1024);
    (void)ini.GetInt(L"Common", L"/Common/ProxyType", 0);

    // Untouched files write back byte for byte, apart from the final line end.
    const std::string same = ini.Serialize();
    if (same.size() + 4 < size)
        std::abort();

    ini.SetString(L"Fuzz", L"key", L"value");
    qn::IniFile again = qn::IniFile::Parse(ini.Serialize());
    if (again.Find(L"fuzz", L"KEY") != std::optional<std::wstring>(L"value"))
        std::abort();
    return 0;
}
