#pragma once
// The settings file's two forms as text: the XML file and the legacy INI file
// it replaced. Reading works on bytes and never touches the disk, so the file
// code of CLetterConfig stays small and any bytes can be tried against it.
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qn {

class IniFile;

class SettingsFile {
public:
    static constexpr int kNoPosition = INT_MAX;  // x/y never saved
    // The settings file is a few hundred bytes; anything much larger is not ours.
    static constexpr std::size_t kMaxXmlBytes = 64 * 1024;

    // The user's choices; CLetterConfig holds them as its own members.
    struct Choices {
        int layout = 1;          // 1 horizontal writing, 0 vertical
        int select = 0;          // index into the paper list
        int color = 0;           // ink colour, COLORREF 0x00BBGGRR
        int x = kNoPosition;     // main window top-left corner
        int y = kNoPosition;
        int help = 0;            // 1 once the help layer was shown
        bool operator==(const Choices&) const = default;
    };
    struct Content : Choices {
        std::vector<std::string> papers;  // custom paper file names in the data folder, oldest first
        bool operator==(const Content&) const = default;
    };

    // Reads the XML form over `into`: a value that is absent or refused (logged)
    // keeps what `into` held; paper names that could reach outside the data
    // folder are left out. Returns why the whole file is refused (it is then
    // not ours), or an empty text when it was read.
    static std::string ReadXml(std::string_view bytes, Content& into);
    // The legacy INI form; it held no papers.
    static void ReadLegacyIni(const IniFile& ini, Content& into);
    // Writes the XML form; false when the stream failed.
    static bool WriteXml(const Content& content, std::FILE* stream);
};

} // namespace qn
