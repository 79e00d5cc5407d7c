#include "paper/CLetterConfig.h"

#include "host/ImeFolders.h"
#include "host/Log.h"
#include "paper/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"
#include "platform/SystemTime.h"
#include "platform/Utf16.h"

#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace qn {

namespace {

struct BuiltinPaper {
    const char16_t* name;
    int horizontal;
    int vertical;
    int thumbnail;
};

// The nine built-in papers in list order. Only the ruled papers (1, 2) have
// a second picture for vertical writing.
constexpr BuiltinPaper kBuiltinTable[CLetterConfig::kBuiltinPapers] = {
    {u"空白", 123, 123, 132}, {u"格线", 124, 157, 133}, {u"古籍", 125, 158, 134},
    {u"经典", 126, 126, 135}, {u"浪漫", 127, 127, 136}, {u"祝福", 128, 128, 137},
    {u"质感", 129, 129, 138}, {u"邮戳", 130, 130, 139}, {u"表白", 131, 131, 140},
};

// The settings file is a few hundred bytes; anything much larger is not ours.
constexpr size_t kMaxXmlBytes = 64 * 1024;
// config > papers > paper is three levels; the parser recurses per level.
constexpr int kMaxXmlDepth = 16;

std::wstring W(const std::string& utf8) { return Utf8ToWide(utf8); }

std::string StripTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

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
// outside the data folder is refused.
bool IsPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.size() <= 255;
}

std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void RemoveFile(const std::string& path, const wchar_t* what)
{
    if (std::remove(path.c_str()) != 0 && errno != ENOENT)
        Log(48, kLogQuillnote, L"cannot delete %s %S: %S", what, path.c_str(), std::strerror(errno));
}

} // namespace

CLetterConfig::Locations CLetterConfig::DefaultLocations()
{
    return {ImeFolders::UserData(), Folders::ExecutablePath()};
}

CLetterConfig::CLetterConfig(Locations where)
{
    SetupCatalogue(where);
    ReadEndpoints();
    if (!MigrateLegacyIni())
        LoadXml();
    RebuildPaperList();
    // The shown paper is decoded while the window is being built.
    if (PaperInfo* paper = CurrentPaper())
        paper->Prefetch(layout);
}

CLetterConfig::~CLetterConfig() = default;

void CLetterConfig::SetupCatalogue(const Locations& where)
{
    const std::string imeFolder = StripTrailingSlashes(where.imeDataFolder);
    std::string exeName = FileNameOf(where.executablePath);
    const size_t dot = exeName.rfind('.');
    if (dot != std::string::npos && dot > 0)
        exeName.erase(dot);
    if (exeName.empty())
        exeName = "Quillnote";

    // "<IME data folder><base name>", no separator, as the IME has always named it.
    dataFolder_ = imeFolder + exeName;
    shareFolder_ = dataFolder_ + "/Share";
    ::mkdir(dataFolder_.c_str(), 0700);
    ::mkdir(shareFolder_.c_str(), 0700);
    legacyIniPath_ = imeFolder + exeName + ".ini";
    xmlPath_ = legacyIniPath_.substr(0, legacyIniPath_.rfind('.')) + ".xml";

    const size_t slash = where.executablePath.rfind('/');
    const std::string exeFolder = slash == std::string::npos ? "." : where.executablePath.substr(0, slash);
    endpointsPath_ = Folders::Join(exeFolder, exeName + ".ini");

    for (int i = 0; i < kBuiltinPapers; ++i) {
        const BuiltinPaper& row = kBuiltinTable[i];
        PaperInfo& paper = builtinPapers_[size_t(i)];
        paper = PaperInfo();
        paper.valid = 1;
        paper.name = QString::fromUtf16(row.name);
        paper.SetResources(row.horizontal, row.vertical, row.thumbnail);
    }
}

void CLetterConfig::ReadEndpoints()
{
    IniFile ini;
    const IniFile::Status status = IniFile::Load(endpointsPath_, ini);
    if (status == IniFile::Status::Missing)
        return;
    if (status != IniFile::Status::Ok) {
        Log(48, kLogQuillnote, L"endpoints file %S not read, using the defaults", endpointsPath_.c_str());
        return;
    }
    // 512-byte buffers, as the endpoints have always been read.
    relayServerUrl_ = WideToUtf8(ini.GetString(L"endpoints", L"svrpoint", W(kDefaultRelayServerUrl), 512));
    phonePageUrl_ = WideToUtf8(ini.GetString(L"endpoints", L"webpoint", W(kDefaultPhonePageUrl), 512));
    auto named = [&ini](const wchar_t* key) {
        const auto value = ini.Find(L"endpoints", key);
        return value && value->find_first_not_of(L" \t") != std::wstring::npos;
    };
    relayServerConfigured_ = named(L"svrpoint");
    phonePageConfigured_ = named(L"webpoint");
}

bool CLetterConfig::MigrateLegacyIni()
{
    IniFile ini;
    const IniFile::Status status = IniFile::Load(legacyIniPath_, ini);
    if (status == IniFile::Status::Missing)
        return false;
    if (status != IniFile::Status::Ok) {
        // Left in place: perhaps readable next time; the XML file rules meanwhile.
        Log(48, kLogQuillnote, L"legacy settings %S not readable, not migrated", legacyIniPath_.c_str());
        return false;
    }
    if (ini.MalformedLines() > 0)
        Log(48, kLogQuillnote, L"legacy settings: %u malformed lines skipped", unsigned(ini.MalformedLines()));

    const std::wstring layoutText = ini.GetString(L"config", L"layout", L"hori", 260);
    if (EqualsIgnoreCase(WideToUtf8(layoutText), "vert"))
        layout = 0;
    select = ini.GetInt(L"config", L"paper", 0);
    const int legacyColor = ini.GetInt(L"config", L"color", 0);
    if (legacyColor >= 0 && legacyColor <= 0xFFFFFF)
        color = legacyColor;
    else
        Log(48, kLogQuillnote, L"legacy settings: colour %d refused", legacyColor);
    const int legacyX = ini.GetInt(L"window", L"xPos", kNoPosition);
    const int legacyY = ini.GetInt(L"window", L"yPos", kNoPosition);
    if (legacyX != kNoPosition && legacyY != kNoPosition) {
        x = legacyX;
        y = legacyY;
    }

    // The old file goes only once its content is safe in the new one.
    if (Save())
        RemoveFile(legacyIniPath_, L"legacy settings");
    else
        Log(48, kLogQuillnote, L"legacy settings kept: the new settings file could not be written");
    migrated_ = true;
    return true;
}

void CLetterConfig::SetAsideBadFile(const char* why)
{
    // Kept beside the settings under a dated name, so that the next Save does
    // not destroy what the user may want to recover.
    const SystemTime now = SystemTime::Local();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    const std::string aside = xmlPath_ + ".bad-" + stamp;
    if (std::rename(xmlPath_.c_str(), aside.c_str()) == 0)
        Log(48, kLogQuillnote, L"settings file refused (%S), kept as %S; using the defaults", why, aside.c_str());
    else
        Log(48, kLogQuillnote, L"settings file refused (%S), using the defaults", why);
}

void CLetterConfig::LoadXml()
{
    std::ifstream file(xmlPath_, std::ios::binary);
    if (!file)
        return; // first run
    std::string bytes;
    bytes.resize(kMaxXmlBytes + 1);
    file.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(size_t(file.gcount()));
    if (bytes.size() > kMaxXmlBytes)
        return SetAsideBadFile("too large");
    if (bytes.find('\0') != std::string::npos)
        return SetAsideBadFile("binary content");
    if (NestingDepth(bytes) > kMaxXmlDepth)
        return SetAsideBadFile("nested too deeply");

    TiXmlDocument doc;
    doc.Parse(bytes.c_str());
    if (doc.Error())
        return SetAsideBadFile(doc.ErrorDesc());
    const TiXmlElement* root = doc.FirstChildElement();
    if (!root)
        return SetAsideBadFile("no element");
    if (root->ValueStr() != "config")
        Log(32, kLogQuillnote, L"settings root element is <%S>; read as <config>", root->Value());

    QueryInt(*root, "help", help, 0, 1);
    QueryInt(*root, "color", color, 0, 0xFFFFFF);
    QueryInt(*root, "select", select, INT_MIN, INT_MAX);
    if (const char* text = root->Attribute("layout"))
        layout = EqualsIgnoreCase(text, "horizontal") ? 1 : 0;

    if (const TiXmlElement* window = root->FirstChildElement("window")) {
        QueryInt(*window, "x", x, INT_MIN, INT_MAX);
        QueryInt(*window, "y", y, INT_MIN, INT_MAX);
    }
    if (const TiXmlElement* papers = root->FirstChildElement("papers")) {
        for (const TiXmlElement* paper = papers->FirstChildElement("paper"); paper;
             paper = paper->NextSiblingElement("paper")) {
            const std::string name = paper->GetText() ? paper->GetText() : "";
            if (!IsPlainFileName(name)) {
                Log(48, kLogQuillnote, L"settings: custom paper name \"%S\" refused", name.c_str());
                continue;
            }
            auto record = std::make_unique<PaperInfo>();
            if (LoadCustomPaper(dataFolder_ + "/" + name, *record))
                customPapers_.push_back(std::move(record));
        }
    }
}

bool CLetterConfig::Save()
{
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", ""));
    auto* root = new TiXmlElement("config");
    doc.LinkEndChild(root);
    root->SetAttribute("help", help);
    root->SetAttribute("color", color);
    root->SetAttribute("select", select);
    root->SetAttribute("layout", layout ? "horizontal" : "vertical");
    auto* window = new TiXmlElement("window");
    window->SetAttribute("x", x);
    window->SetAttribute("y", y);
    root->LinkEndChild(window);
    if (!customPapers_.empty()) {
        auto* papers = new TiXmlElement("papers");
        for (const auto& custom : customPapers_) {
            auto* paper = new TiXmlElement("paper");
            paper->LinkEndChild(new TiXmlText(FileNameOf(custom->path)));
            papers->LinkEndChild(paper);
        }
        root->LinkEndChild(papers);
    }
    return WriteFileAtomically(xmlPath_, [&](std::FILE* stream) { return doc.SaveFile(stream); });
}

PaperInfo* CLetterConfig::Paper(int index) const
{
    if (index < 0 || index >= int(paperList_.size()))
        return nullptr;
    return paperList_[size_t(index)];
}

bool CLetterConfig::AddCustomPaper(const std::string& path)
{
    if (path.empty())
        return false;
    auto record = std::make_unique<PaperInfo>();
    if (!LoadCustomPaper(path, *record))
        return false;
    customPapers_.push_back(std::move(record));
    RebuildPaperList();
    Save();
    select = int(customPapers_.size()) + 8;
    return true;
}

bool CLetterConfig::DeleteCustomPaper(int listIndex)
{
    const int customIndex = listIndex - kBuiltinPapers;
    if (customIndex < 0 || customIndex >= int(customPapers_.size()))
        return false;
    RemoveFile(customPapers_[size_t(customIndex)]->path, L"custom paper");
    customPapers_.erase(customPapers_.begin() + customIndex);
    if (listIndex < select)
        --select;
    RebuildPaperList();
    Save();
    return true;
}

void CLetterConfig::RebuildPaperList()
{
    while (int(customPapers_.size()) > kMaxCustomPapers)
        DeleteCustomPaper(kBuiltinPapers);
    paperList_.clear();
    for (PaperInfo& paper : builtinPapers_)
        paperList_.push_back(&paper);
    for (const auto& custom : customPapers_)
        paperList_.push_back(custom.get());
    if (select >= int(paperList_.size()))
        select = int(paperList_.size()) - 1;
    if (select < 0)
        select = 0;
}

CLetterConfig& LetterConfig()
{
    static CLetterConfig config;
    return config;
}

} // namespace qn
