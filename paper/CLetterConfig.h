#pragma once
// The process-wide settings: the user's choices, the letter papers, the phone
// link endpoints and the folders. Read from the XML settings file in the IME
// data folder (a legacy INI form is migrated once), written back by Save.
#include "paper/PaperInfo.h"
#include "paper/SettingsFile.h"

#include <array>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace qn {

// The persisted choices (layout, select, color, x, y, help) are public members:
// the main window and the catalogue write them, then Save.
class CLetterConfig : public SettingsFile::Choices {
public:
    static constexpr int kNoPosition = SettingsFile::kNoPosition;   // x/y never saved
    static constexpr int kBuiltinPapers = 9;
    static constexpr int kMaxCustomPapers = 7;
    static constexpr int kMaxPapers = kBuiltinPapers + kMaxCustomPapers;
    static constexpr const char* kDefaultRelayServerUrl = "http://letter.vantor.cn/";
    static constexpr const char* kDefaultPhonePageUrl = "http://ime.vantor.cn/imetools/letter/index.html?g=";

    // Where the settings live. The default is the IME data folder (the
    // "AppData" value of the IME's user configuration, else
    // $XDG_DATA_HOME/Vantor/VantorPinyin) and the running executable.
    struct Locations {
        std::string imeDataFolder;   // no trailing '/'
        std::string executablePath;  // the endpoints INI lies beside it
    };
    static Locations DefaultLocations();

    // Defaults, built-in papers, endpoints, then the legacy migration or the
    // XML load, then the paper list rebuild (which clamps select).
    explicit CLetterConfig(Locations where = DefaultLocations());
    ~CLetterConfig();
    CLetterConfig(const CLetterConfig&) = delete;
    CLetterConfig& operator=(const CLetterConfig&) = delete;

    // Writes the whole XML file atomically (temporary file, fsync, rename).
    // false when it could not be written; the previous file is then untouched.
    bool Save();

    std::string RelayServerUrl() const { return relayServerUrl_; }
    std::string PhonePageUrl() const { return phonePageUrl_; }
    // Whether the endpoints file names the relay ("svrpoint") / the page ("webpoint")
    // with a non-empty value; without a relay the program runs its own.
    bool RelayServerConfigured() const { return relayServerConfigured_; }
    bool PhonePageConfigured() const { return phonePageConfigured_; }
    // The picture upload service and the share page as host[:port] ("uphost",
    // "sharehost"); empty when the endpoints file does not name them (the
    // program's own relay serves them then).
    const std::string& UploadHost() const { return uploadHost_; }
    const std::string& ShareHost() const { return shareHost_; }

    const std::string& LegacyIniPath() const { return legacyIniPath_; }
    const std::string& XmlPath() const { return xmlPath_; }
    const std::string& DataFolder() const { return dataFolder_; }
    const std::string& ShareFolder() const { return shareFolder_; }
    const std::string& EndpointsPath() const { return endpointsPath_; }
    // True when this run migrated the legacy INI file.
    bool Migrated() const { return migrated_; }

    // The paper list: 9 built-in papers, then the custom papers, oldest first.
    // Pointers stay valid until the next add or delete.
    int PaperCount() const { return int(paperList_.size()); }
    PaperInfo* Paper(int index) const;            // nullptr when out of range
    PaperInfo* CurrentPaper() const { return Paper(select); }
    const std::vector<PaperInfo*>& PaperList() const { return paperList_; }
    int CustomPaperCount() const { return int(customPapers_.size()); }

    // Adds an imported picture file of the data folder as the newest custom
    // paper (the eighth pushes out the oldest, with its file), saves, and
    // selects it. false when the file does not load (it stays on disk).
    bool AddCustomPaper(const std::string& path);
    // Deletes the custom paper at a list index, with its file; saves.
    bool DeleteCustomPaper(int listIndex);
    // Keeps at most seven custom papers, rebuilds the list and clamps select.
    void RebuildPaperList();

private:
    void SetupCatalogue(const Locations& where);
    void ReadEndpoints();
    bool MigrateLegacyIni();
    void LoadXml();
    void SetAsideBadFile(const char* why);
    // The persisted choices and custom paper names, as the file holds them.
    SettingsFile::Content Stored() const;
    void Restore(const SettingsFile::Content& content);

    std::array<PaperInfo, kBuiltinPapers> builtinPapers_;
    std::string relayServerUrl_ = kDefaultRelayServerUrl;
    std::string phonePageUrl_ = kDefaultPhonePageUrl;
    bool relayServerConfigured_ = false;
    bool phonePageConfigured_ = false;
    std::string uploadHost_;
    std::string shareHost_;
    std::vector<std::unique_ptr<PaperInfo>> customPapers_;
    std::vector<PaperInfo*> paperList_;
    std::string legacyIniPath_;
    std::string xmlPath_;
    std::string dataFolder_;
    std::string shareFolder_;
    std::string endpointsPath_;
    bool migrated_ = false;
};

// The one settings object of the process, made on first use.
CLetterConfig& LetterConfig();

} // namespace qn
