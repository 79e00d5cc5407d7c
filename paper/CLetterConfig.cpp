/*
 * Holds the letter-paper settings and the list of papers. The constructor works out where the
 * data, share, settings and endpoint files live, reads the endpoint URLs, and then loads the
 * choices, either by migrating the legacy INI file or from the XML file. It then builds the paper
 * list, which points to the nine built-in papers followed by the owned custom ones. Stored and
 * Restore copy the SettingsFile::Choices base to and from a Content, and Save writes that Content
 * atomically. Adding or deleting a custom paper rebuilds the list and saves at once. LetterConfig
 * returns one instance, built on first use.
 */
#include "paper/CLetterConfig.h"

#include "host/AtomicFile.h"
#include "host/ImeFolders.h"
#include "host/Log.h"
#include "paper/SettingsFile.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"
#include "platform/SystemTime.h"
#include "platform/Utf16.h"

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

std::wstring W(const std::string& utf8) { return Utf8ToWide(utf8); }

std::string StripTrailingSlashes(std::string path)
{
    // The size check keeps a lone "/" so a root path is not emptied.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void RemoveFile(const std::string& path, const wchar_t* what)
{
    // A file that is already gone counts as removed; any other failure is logged with strerror's
    // text.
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
    // A legacy INI file, once migrated, takes the place of reading the XML file. The list is
    // rebuilt after either path so that select is clamped against the loaded papers.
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
    // Only an extension is cut, not a leading dot: "Quillnote.exe" becomes "Quillnote", while ".q"
    // stays whole.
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
    // The last dot is the one in the appended ".ini", so "<folder>Quillnote.ini" becomes
    // "<folder>Quillnote.xml".
    xmlPath_ = legacyIniPath_.substr(0, legacyIniPath_.rfind('.')) + ".xml";

    const size_t slash = where.executablePath.rfind('/');
    // A bare executable name falls back to ".", so the endpoints file is then looked for in the
    // current folder.
    const std::string exeFolder = slash == std::string::npos ? "." : where.executablePath.substr(0, slash);
    endpointsPath_ = Folders::Join(exeFolder, exeName + ".ini");

    for (int i = 0; i < kBuiltinPapers; ++i) {
        const BuiltinPaper& row = kBuiltinTable[i];
        PaperInfo& paper = builtinPapers_[size_t(i)];
        // Each slot is reset before it is filled, so no earlier state survives a second run.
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
    // GetString hands back the default when a key is absent; the Configured flags record whether
    // the file itself gave a non-blank value.
    auto named = [&ini](const wchar_t* key) {
        const auto value = ini.Find(L"endpoints", key);
        return value && value->find_first_not_of(L" \t") != std::wstring::npos;
    };
    relayServerConfigured_ = named(L"svrpoint");
    phonePageConfigured_ = named(L"webpoint");
    auto host = [&ini](const wchar_t* key) {
        std::string value = WideToUtf8(ini.GetString(L"endpoints", key, L"", 512));
        const size_t first = value.find_first_not_of(" \t");
        const size_t last = value.find_last_not_of(" \t");
        // A value made only of spaces and tabs yields an empty host.
        return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    };
    uploadHost_ = host(L"uphost");
    shareHost_ = host(L"sharehost");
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

    // Starting from the current state means keys the INI lacks keep their present values.
    SettingsFile::Content content = Stored();
    SettingsFile::ReadLegacyIni(ini, content);
    Restore(content);

    // The old file goes only once its content is safe in the new one.
    if (Save())
        RemoveFile(legacyIniPath_, L"legacy settings");
    else
        Log(48, kLogQuillnote, L"legacy settings kept: the new settings file could not be written");
    // migrated_ is set even when the save failed, because the choices were still taken over.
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
    // Up to kMaxXmlBytes + 1 bytes are read, so a larger file arrives longer than the limit rather
    // than cut to exactly it.
    bytes.resize(SettingsFile::kMaxXmlBytes + 1);
    file.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(size_t(file.gcount()));
    SettingsFile::Content content = Stored();
    const std::string refusal = SettingsFile::ReadXml(bytes, content);
    if (!refusal.empty())
        return SetAsideBadFile(refusal.c_str());
    Restore(content);
    // Paper file names are joined to dataFolder_. Names that LoadCustomPaper rejects are dropped
    // and leave the list at the next Save.
    for (const std::string& name : content.papers) {
        auto record = std::make_unique<PaperInfo>();
        if (LoadCustomPaper(dataFolder_ + "/" + name, *record))
            customPapers_.push_back(std::move(record));
    }
}

SettingsFile::Content CLetterConfig::Stored() const
{
    SettingsFile::Content content;
    // Assigning through the base reference copies only the Choices part of this object.
    static_cast<SettingsFile::Choices&>(content) = *this;
    for (const auto& custom : customPapers_)
        content.papers.push_back(FileNameOf(custom->path));
    return content;
}

void CLetterConfig::Restore(const SettingsFile::Content& content)
{
    static_cast<SettingsFile::Choices&>(*this) = content;
}

bool CLetterConfig::Save()
{
    const SettingsFile::Content content = Stored();
    return WriteFileAtomically(xmlPath_, [&](std::FILE* stream) { return SettingsFile::WriteXml(content, stream); });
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
    // The nine built-ins occupy indices 0..8, so custom paper n sits at n + 8. Example: the first
    // custom paper becomes select 9.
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
    // Removing an entry before the selected one shifts select down so it stays on the same paper.
    if (listIndex < select)
        --select;
    RebuildPaperList();
    Save();
    return true;
}

void CLetterConfig::RebuildPaperList()
{
    // Deletes the oldest custom paper until the count fits. DeleteCustomPaper itself rebuilds and
    // saves, so each nested call sees one paper fewer.
    while (int(customPapers_.size()) > kMaxCustomPapers)
        DeleteCustomPaper(kBuiltinPapers);
    paperList_.clear();
    for (PaperInfo& paper : builtinPapers_)
        paperList_.push_back(&paper);
    for (const auto& custom : customPapers_)
        paperList_.push_back(custom.get());
    // The nine built-ins keep the list non-empty, so after these two clamps select lies between 0
    // and size - 1.
    if (select >= int(paperList_.size()))
        select = int(paperList_.size()) - 1;
    if (select < 0)
        select = 0;
}

CLetterConfig& LetterConfig()
{
    // A function-local static is built on the first call, and the language runs that construction
    // only once even if threads race.
    static CLetterConfig config;
    return config;
}

} // namespace qn
