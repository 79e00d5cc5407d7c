#include "paper/SettingsFile.h"

#include "host/Log.h"
#include "platform/IniFile.h"
#include "platform/Utf16.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace qn {
namespace {

// config > papers > paper is three levels; the parser recurses per level.
constexpr int kMaxXmlDepth = 16;
// More than the parser reads past a NUL: a 4-byte lead plus the longest entity name.
constexpr std::size_t kParserSlack = 16;

bool EqualsIgnoreCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char l, char r) {
        return std::tolower(static_cast<unsigned char>(l)) == std::tolower(static_cast<unsigned char>(r));
    });
}

// A whole decimal int, blanks around it allowed; nothing else.
bool ParseInt(const char* text, int& value)
{
    std::string_view s(text);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    int parsed = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), parsed);
    if (s.empty() || error != std::errc() || end != s.data() + s.size())
        return false;
    value = parsed;
    return true;
}

// Reads an integer attribute into `field`, which stays unchanged when the
// attribute is absent, not a number, or outside [low, high].
void QueryInt(const TiXmlElement& element, const char* name, int& field, int low, int high)
{
    const char* text = element.Attribute(name);
    if (!text)
        return;
    int value = 0;
    if (!ParseInt(text, value) || value < low || value > high) {
        Log(48, kLogQuillnote, L"settings: %S=\"%S\" refused, keeping %d", name, text, field);
        return;
    }
    field = value;
}

// Upper bound of the element nesting a document would make the (recursive)
// parser go through; quoted attribute values, comments and CDATA are skipped
// as the parser skips them.
int NestingDepth(std::string_view xml)
{
    int depth = 0;
    int deepest = 0;
    size_t i = 0;
    auto skipPast = [&](std::string_view end) {
        const size_t at = xml.find(end, i);
        i = at == std::string_view::npos ? xml.size() : at + end.size();
    };
    while ((i = xml.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = xml.substr(i);
        if (rest.starts_with("<!--")) {
            skipPast("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            skipPast("]]>");
        } else if (rest.starts_with("<!") || rest.starts_with("<?")) {
            skipPast(">");
        } else if (rest.starts_with("</")) {
            --depth;
            skipPast(">");
        } else {
            ++i;
            char quote = 0;
            char previous = 0;
            for (; i < xml.size(); ++i) {
                const char c = xml[i];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
                previous = c;
            }
            ++i;
            if (previous != '/')
                deepest = std::max(deepest, ++depth);
        }
    }
    return deepest;
}

// A custom paper is named by its file name alone; anything that could reach
// outside the data folder is refused, and so is a name the file could not
// give back as it is when written again (control characters, blanks at the
// ends or in pairs, which the XML text condenses, and text that is not UTF-8):
// the paper would drop out of the list at the next start.
bool IsPlainFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > 255 ||
        name.find_first_of("/\\") != std::string::npos)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F)
            return false;
        if (c == ' ' && (i == 0 || i + 1 == name.size() || name[i + 1] == ' '))
            return false;
    }
    return Utf16ToUtf8(Utf8ToUtf16(name)) == name;
}

} // namespace

std::string SettingsFile::ReadXml(std::string_view bytes, Content& into)
{
    if (bytes.size() > kMaxXmlBytes)
        return "too large";
    if (bytes.find('\0') != std::string_view::npos)
        return "binary content";
    if (NestingDepth(bytes) > kMaxXmlDepth)
        return "nested too deeply";

    // TinyXML steps over a multi-byte sequence by its lead byte, so a sequence
    // cut off by the end of the text takes it past the terminating NUL: the
    // NULs after the text keep every such read inside the buffer.
    std::string text(bytes);
    text.append(kParserSlack, '\0');
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    if (doc.Error())
        return doc.ErrorDesc();
    const TiXmlElement* root = doc.FirstChildElement();
    if (!root)
        return "no element";
    if (root->ValueStr() != "config")
        Log(32, kLogQuillnote, L"settings root element is <%S>; read as <config>", root->Value());

    QueryInt(*root, "help", into.help, 0, 1);
    QueryInt(*root, "color", into.color, 0, 0xFFFFFF);
    QueryInt(*root, "select", into.select, INT_MIN, INT_MAX);
    if (const char* layout = root->Attribute("layout"))
        into.layout = EqualsIgnoreCase(layout, "horizontal") ? 1 : 0;

    if (const TiXmlElement* window = root->FirstChildElement("window")) {
        QueryInt(*window, "x", into.x, INT_MIN, INT_MAX);
        QueryInt(*window, "y", into.y, INT_MIN, INT_MAX);
    }
    if (const TiXmlElement* papers = root->FirstChildElement("papers")) {
        for (const TiXmlElement* paper = papers->FirstChildElement("paper"); paper;
             paper = paper->NextSiblingElement("paper")) {
            const std::string name = paper->GetText() ? paper->GetText() : "";
            if (!IsPlainFileName(name)) {
                Log(48, kLogQuillnote, L"settings: custom paper name \"%S\" refused", name.c_str());
                continue;
            }
            into.papers.push_back(name);
        }
    }
    return {};
}

void SettingsFile::ReadLegacyIni(const IniFile& ini, Content& into)
{
    const std::wstring layoutText = ini.GetString(L"config", L"layout", L"hori", 260);
    if (EqualsIgnoreCase(WideToUtf8(layoutText), "vert"))
        into.layout = 0;
    into.select = ini.GetInt(L"config", L"paper", 0);
    const int legacyColor = ini.GetInt(L"config", L"color", 0);
    if (legacyColor >= 0 && legacyColor <= 0xFFFFFF)
        into.color = legacyColor;
    else
        Log(48, kLogQuillnote, L"legacy settings: colour %d refused", legacyColor);
    const int legacyX = ini.GetInt(L"window", L"xPos", kNoPosition);
    const int legacyY = ini.GetInt(L"window", L"yPos", kNoPosition);
    if (legacyX != kNoPosition && legacyY != kNoPosition) {
        into.x = legacyX;
        into.y = legacyY;
    }
}

bool SettingsFile::WriteXml(const Content& content, std::FILE* stream)
{
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", ""));
    auto* root = new TiXmlElement("config");
    doc.LinkEndChild(root);
    root->SetAttribute("help", content.help);
    root->SetAttribute("color", content.color);
    root->SetAttribute("select", content.select);
    root->SetAttribute("layout", content.layout ? "horizontal" : "vertical");
    auto* window = new TiXmlElement("window");
    window->SetAttribute("x", content.x);
    window->SetAttribute("y", content.y);
    root->LinkEndChild(window);
    if (!content.papers.empty()) {
        auto* papers = new TiXmlElement("papers");
        for (const std::string& name : content.papers) {
            auto* paper = new TiXmlElement("paper");
            paper->LinkEndChild(new TiXmlText(name));
            papers->LinkEndChild(paper);
        }
        root->LinkEndChild(papers);
    }
    return doc.SaveFile(stream);
}

} // namespace qn
