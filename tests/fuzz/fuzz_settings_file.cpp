// The settings file is read from disk, written by any version of the program
// or by hand: any bytes, in the XML form or in the legacy INI form it is
// migrated from, must load without harm, and whatever loads must write back
// and load again unchanged (a save must not lose a choice or a paper).
#include "paper/SettingsFile.h"
#include "platform/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using qn::SettingsFile;

void WriteAndReadBack(const SettingsFile::Content& content)
{
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* stream = open_memstream(&buffer, &length);
    if (!stream)
        std::abort();
    const bool written = SettingsFile::WriteXml(content, stream);
    std::fclose(stream);
    const std::string text(buffer, length);
    std::free(buffer);
    if (!written)
        std::abort();
    SettingsFile::Content again;
    again.layout = -1; // every field must come from the file
    if (!SettingsFile::ReadXml(text, again).empty() || !(again == content))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte says where the XML text ends and the INI text begins.
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t split = rest.size() * data[0] / 255;
    const std::string_view xml = rest.substr(0, split);
    const std::string_view ini = rest.substr(split);

    SettingsFile::Content fromXml;
    if (SettingsFile::ReadXml(xml, fromXml).empty())
        WriteAndReadBack(fromXml);

    SettingsFile::Content migrated;
    SettingsFile::ReadLegacyIni(qn::IniFile::Parse(ini), migrated);
    WriteAndReadBack(migrated);
    return 0;
}
