// The settings file: first run, legacy migration, XML reading rules, bad files,
// the endpoints file, and the atomic save.
#include "PaperTestSupport.h"

#include "host/AtomicFile.h"
#include "host/Log.h"
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace qn::test {
namespace {

// Captures the text of every log line while it is alive. Construction replaces the log observer,
// so only one instance can watch at a time.
class LogLines {
public:
    LogLines()
    {
        SetLogObserverForTesting([this](int, const std::wstring&, const std::wstring& text) { lines_.push_back(text); });
    }
    // Clearing the observer keeps later logging from writing into a destroyed object.
    ~LogLines() { SetLogObserverForTesting({}); }
    // True when any captured line holds the given text as a substring.
    bool Contains(const std::wstring& part) const
    {
        for (const auto& line : lines_)
            if (line.find(part) != std::wstring::npos)
                return true;
        return false;
    }

private:
    std::vector<std::wstring> lines_;
};

TEST(Settings, FirstRunHasDefaultsAndHelpSaveWritesTheDocument)
{
    SettingsWorld world;
    // The constructor reads the settings at once. With no files present, every field keeps its
    // default.
    CLetterConfig config(world.Where());
    EXPECT_EQ(config.layout, 1);
    EXPECT_EQ(config.select, 0);
    EXPECT_EQ(config.color, 0);
    EXPECT_EQ(config.x, CLetterConfig::kNoPosition);
    EXPECT_EQ(config.y, CLetterConfig::kNoPosition);
    EXPECT_EQ(config.help, 0);
    // A first run lists the nine built-in papers and no custom ones.
    EXPECT_EQ(config.PaperCount(), 9);
    EXPECT_FALSE(config.Migrated());
    EXPECT_FALSE(Exists(world.XmlPath())) << "nothing is written before a choice is made";

    EXPECT_EQ(config.DataFolder(), world.DataFolder());
    EXPECT_EQ(config.ShareFolder(), world.DataFolder() + "/Share");
    // Even a first run creates the share folder under the data folder.
    EXPECT_TRUE(Exists(config.ShareFolder()));
    EXPECT_EQ(config.LegacyIniPath(), world.IniPath());
    EXPECT_EQ(config.XmlPath(), world.XmlPath());

    config.help = 1;
    // Save writes the root attributes in the order help, color, select, layout. Layout 1 is
    // written as "horizontal", and kNoPosition is written as 2147483647.
    ASSERT_TRUE(config.Save());
    EXPECT_EQ(ReadBytes(world.XmlPath()), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                                         "<config help=\"1\" color=\"0\" select=\"0\" layout=\"horizontal\">\n"
                                         "    <window x=\"2147483647\" y=\"2147483647\" />\n"
                                         "</config>\n");
}

TEST(Settings, ChoicesSurviveSaveAndLoad)
{
    SettingsWorld world;
    {
        CLetterConfig config(world.Where());
        config.layout = 0;
        config.select = 4;
        // The colour 0x00336699 lies below 16777216, which is refused further down.
        config.color = 0x00336699;
        // Negative positions are kept, so a window may sit left of the primary screen.
        config.x = -120;
        config.y = 40;
        config.help = 1;
        ASSERT_TRUE(config.Save());
    }
    CLetterConfig again(world.Where());
    EXPECT_EQ(again.layout, 0);
    EXPECT_EQ(again.select, 4);
    EXPECT_EQ(again.color, 0x00336699);
    EXPECT_EQ(again.x, -120);
    EXPECT_EQ(again.y, 40);
    EXPECT_EQ(again.help, 1);
}

TEST(Settings, ImeDataFolderFromTheUserConfiguration)
{
    SettingsWorld world;
    const std::string custom = world.Root() + "/elsewhere/ime";
    Folders::EnsureFolder(world.Root() + "/config/Vantor");
    // The AppData value ends in a slash. The data folder and the XML path are that folder with a
    // fixed name appended directly, and the folder is created.
    WriteBytes(world.Root() + "/config/Vantor/VantorPinyin.conf", "AppData=" + custom + "/\n");
    CLetterConfig config(world.Where());
    EXPECT_EQ(config.DataFolder(), custom + "Quillnote");
    EXPECT_EQ(config.XmlPath(), custom + "Quillnote.xml");
    EXPECT_TRUE(Exists(custom));
}

// Each case holds the legacy ini text and the values expected after migration.
struct LegacyCase {
    const char* ini;
    int layout, select, color, x, y;
};

TEST(Settings, LegacyIniIsMigratedOnceAndRemoved)
{
    constexpr int kNone = CLetterConfig::kNoPosition;
    const LegacyCase cases[] = {
        {"[config]\nlayout=VERT\npaper=3\n", 0, 3, 0, kNone, kNone},
        {"[Config]\nLayout=hori\ncolor=255\n[window]\nxPos=10\nyPos=-20\n", 1, 0, 255, 10, -20},
        {"[window]\nxPos=10\n", 1, 0, 0, kNone, kNone},
        {"[config]\nlayout=vertical\npaper=-4\ncolor=-1\n", 1, 0, 0, kNone, kNone},
        {"garbage line\n[config\nlayout=vert\n", 1, 0, 0, kNone, kNone}, // the key lies outside any section
    };
    for (const LegacyCase& c : cases) {
        SCOPED_TRACE(c.ini);
        SettingsWorld world;
        WriteBytes(world.IniPath(), c.ini);
        // Present but not consulted in the run that migrates.
        WriteBytes(world.XmlPath(), "<config select=\"7\" color=\"99\" help=\"1\" />");
        CLetterConfig config(world.Where());
        EXPECT_TRUE(config.Migrated());
        EXPECT_EQ(config.layout, c.layout);
        EXPECT_EQ(config.select, c.select);
        EXPECT_EQ(config.color, c.color);
        EXPECT_EQ(config.x, c.x);
        EXPECT_EQ(config.y, c.y);
        // Migration always leaves help at 0.
        EXPECT_EQ(config.help, 0);
        // The ini is deleted once migrated.
        EXPECT_FALSE(Exists(world.IniPath()));
        const std::string xml = ReadBytes(world.XmlPath());
        // Migration writes the XML at once, with help="0" and no papers element.
        EXPECT_NE(xml.find("<config help=\"0\""), std::string::npos) << xml;
        EXPECT_EQ(xml.find("<papers"), std::string::npos);

        // The second run reads the XML it wrote, does not migrate again, and gets the same values.
        CLetterConfig next(world.Where());
        EXPECT_FALSE(next.Migrated());
        EXPECT_EQ(next.layout, c.layout);
        EXPECT_EQ(next.x, c.x);
    }
}

TEST(Settings, RootElementWithAnotherNameIsRead)
{
    SettingsWorld world;
    // The root element's name is not checked: a settings root is read like config. 16711680 is
    // 0xFF0000.
    WriteBytes(world.XmlPath(), "<?xml version=\"1.0\"?>\n<settings help=\"1\" color=\"16711680\" select=\"2\" "
                               "layout=\"vertical\"><window x=\"5\" y=\"6\"/></settings>");
    CLetterConfig config(world.Where());
    EXPECT_EQ(config.help, 1);
    EXPECT_EQ(config.color, 0xFF0000);
    EXPECT_EQ(config.select, 2);
    EXPECT_EQ(config.layout, 0);
    EXPECT_EQ(config.x, 5);
    EXPECT_EQ(config.y, 6);
}

// Only "horizontal", in any letter case, gives 1. Any other value, even "1" or an empty one, gives
// 0. An absent attribute keeps the default of 1. Save writes "horizontal" only for 1.
TEST(Settings, LayoutAttributeValues)
{
    const struct {
        const char* attribute;
        int layout;
    } cases[] = {
        {"layout=\"horizontal\"", 1}, {"layout=\"Horizontal\"", 1}, {"layout=\"HORIZONTAL\"", 1},
        {"layout=\"vertical\"", 0},   {"layout=\"vert\"", 0},       {"layout=\"\"", 0},
        {"layout=\"0\"", 0},          {"layout=\"1\"", 0},          {"", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        SettingsWorld world;
        WriteBytes(world.XmlPath(), std::string("<config ") + c.attribute + " />");
        CLetterConfig config(world.Where());
        EXPECT_EQ(config.layout, c.layout);
        config.Save();
        const bool horizontal = ReadBytes(world.XmlPath()).find("layout=\"horizontal\"") != std::string::npos;
        EXPECT_EQ(horizontal, c.layout == 1);
    }
}

TEST(Settings, SelectIsClampedToThePaperList)
{
    const struct {
        int customPapers;
        int stored;
        int select;
    } cases[] = {
        {0, 8, 8}, {0, 9, 8}, {0, 2147483647, 8}, {0, -1, 0}, {0, -2147483647 - 1, 0}, {2, 10, 10}, {2, 11, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.customPapers << " custom, select " << c.stored);
        SettingsWorld world;
        std::vector<std::string> names;
        for (int i = 0; i < c.customPapers; ++i)
            names.push_back("2024010100000" + std::to_string(i) + "000.png");
        for (const auto& name : names)
            world.MakePaperFile(name);
        WriteBytes(world.XmlPath(), world.XmlWithPapers(names, c.stored));
        CLetterConfig config(world.Where());
        EXPECT_EQ(config.PaperCount(), 9 + c.customPapers);
        EXPECT_EQ(config.select, c.select);
        // Every clamped select still points at an existing paper.
        ASSERT_NE(config.CurrentPaper(), nullptr);
    }
}

TEST(Settings, ValuesOutsideTheirRangeAreRefusedAndLogged)
{
    const struct {
        const char* xml;
        const wchar_t* logged;
    } cases[] = {
        {"<config color=\"-1\" />", L"color=\"-1\" refused"},
        {"<config color=\"16777216\" />", L"color=\"16777216\" refused"},
        {"<config help=\"7\" />", L"help=\"7\" refused"},
        {"<config select=\"three\" />", L"select=\"three\" refused"},
        {"<config select=\"99999999999\" />", L"refused"},
        {"<config><window x=\"12px\" y=\"3\"/></config>", L"x=\"12px\" refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        SettingsWorld world;
        LogLines log;
        WriteBytes(world.XmlPath(), c.xml);
        CLetterConfig config(world.Where());
        EXPECT_EQ(config.color, 0);
        EXPECT_EQ(config.help, 0);
        EXPECT_EQ(config.select, 0);
        EXPECT_EQ(config.x, CLetterConfig::kNoPosition);
        EXPECT_TRUE(log.Contains(c.logged));
    }
}

TEST(Settings, UnreadableXmlIsSetAsideAndDefaultsApply)
{
    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<a x='/>'>";
    const std::string cases[] = {
        "<config help=\"1\"",                             // cut short
        "not xml at all",                                 // no element
        "",                                               // empty file
        std::string("<config help=\"1\"/>\0junk", 24),   // binary
        "<config help=\"1\">" + deep,                     // nesting bomb
        "<config help=\"1\">" + std::string(70000, ' ') + "</config>", // oversized
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        SettingsWorld world;
        LogLines log;
        WriteBytes(world.XmlPath(), text);
        CLetterConfig config(world.Where());
        EXPECT_EQ(config.help, 0);
        EXPECT_EQ(config.PaperCount(), 9);
        EXPECT_TRUE(log.Contains(L"settings file refused"));
        // The bad file is kept aside, byte for byte, and a save does not touch it.
        ASSERT_TRUE(config.Save());
        std::vector<std::string> aside;
        // The set-aside copy is named after the XML file with a ".bad-" suffix. Exactly one copy
        // must exist.
        for (const auto& name : FilesIn(world.Root() + "/data/Vantor"))
            if (name.find("Quillnote.xml.bad-") != std::string::npos)
                aside.push_back(name);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(ReadBytes(world.Root() + "/data/Vantor/" + aside[0]), text);
    }
}

TEST(Settings, EndpointsComeFromTheFileBesideTheExecutable)
{
    SettingsWorld world;
    {
        CLetterConfig config(world.Where());
        // The endpoints are read from an ini in the bin folder beside the executable, not from the
        // data folder.
        EXPECT_EQ(config.EndpointsPath(), world.Root() + "/bin/Quillnote.ini");
        EXPECT_EQ(config.RelayServerUrl(), CLetterConfig::kDefaultRelayServerUrl);
        EXPECT_EQ(config.PhonePageUrl(), CLetterConfig::kDefaultPhonePageUrl);
        EXPECT_NE(config.PhonePageUrl().find("/imetools/letter/index.html?g="), std::string::npos);
        EXPECT_FALSE(config.RelayServerConfigured());
        EXPECT_FALSE(config.PhonePageConfigured());
    }
    // Section and key names match case-insensitively, and the spaces around "=" and the value are
    // trimmed. A value left blank after trimming is not configured.
    WriteBytes(world.Root() + "/bin/Quillnote.ini", "[Endpoints]\nSvrPoint = http://127.0.0.1:8123/\nwebpoint=  \n");
    {
        CLetterConfig config(world.Where());
        EXPECT_EQ(config.RelayServerUrl(), "http://127.0.0.1:8123/");
        EXPECT_TRUE(config.RelayServerConfigured());
        EXPECT_FALSE(config.PhonePageConfigured()) << "a blank value names no page";
    }
    // The relay URL is cut to its first 511 characters.
    const std::string longUrl = "http://example.test/" + std::string(600, 'x');
    WriteBytes(world.Root() + "/bin/Quillnote.ini",
              "[endpoints]\nsvrpoint=" + longUrl + "\nwebpoint=http://10.1.2.3/imetools/letter/index.html?g=\n");
    {
        CLetterConfig config(world.Where());
        EXPECT_EQ(config.RelayServerUrl(), longUrl.substr(0, 511));
        EXPECT_EQ(config.PhonePageUrl(), "http://10.1.2.3/imetools/letter/index.html?g=");
        EXPECT_TRUE(config.PhonePageConfigured());
    }
    // Reading the endpoints never creates the settings XML.
    EXPECT_FALSE(Exists(world.XmlPath()));
}

// A file size limit makes every write past it fail with EFBIG, like a full disk.
class FileSizeLimit {
public:
    // Only the soft limit is lowered, so the old limits can be restored without privileges.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The destructor restores the limits that were in force before.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

private:
    rlimit old_{};
};

TEST(Settings, AFailedSaveLeavesTheOldFileIntact)
{
    SettingsWorld world;
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i)
        names.push_back("2024010100000" + std::to_string(i) + "000.png");
    for (const auto& name : names)
        world.MakePaperFile(name);
    // With three custom papers the last index is 11, so select 10 is kept as it is.
    WriteBytes(world.XmlPath(), world.XmlWithPapers(names, 10));
    CLetterConfig config(world.Where());
    ASSERT_EQ(config.CustomPaperCount(), 3);
    ASSERT_TRUE(config.Save());
    const std::string before = ReadBytes(world.XmlPath());
    ASSERT_GT(before.size(), 100u);

    config.select = 3;
    config.layout = 0;
    bool saved = true;
    {
        FileSizeLimit full(64); // the new document is a few hundred bytes
        saved = config.Save();
    }
    EXPECT_FALSE(saved);
    // The failed save leaves the old file byte for byte as it was.
    EXPECT_EQ(ReadBytes(world.XmlPath()), before);
    EXPECT_EQ(FilesIn(world.Root() + "/data/Vantor"), std::vector<std::string>{"VantorPinyinQuillnote.xml"})
        << "no temporary file stays behind";

    // Once the limit is lifted, the same config saves, and layout 0 is written as "vertical".
    EXPECT_TRUE(config.Save());
    EXPECT_NE(ReadBytes(world.XmlPath()).find("layout=\"vertical\""), std::string::npos);
}

TEST(Settings, AtomicWriteKeepsTheOldContentWhenTheWriterFails)
{
    SettingsWorld world;
    const std::string path = world.Root() + "/file.txt";
    WriteBytes(path, "old");
    // When the writer returns false the call fails, and the half-written text never replaces
    // "old".
    EXPECT_FALSE(WriteFileAtomically(path, [](std::FILE* f) {
        std::fputs("half", f);
        return false;
    }));
    EXPECT_EQ(ReadBytes(path), "old");
    // A target in a missing folder fails before the writer runs.
    EXPECT_FALSE(WriteFileAtomically(world.Root() + "/no/such/folder/file.txt", [](std::FILE*) { return true; }));
    EXPECT_TRUE(WriteFileAtomically(path, [](std::FILE* f) { return std::fputs("new", f) >= 0; }));
    EXPECT_EQ(ReadBytes(path), "new");
    // Neither the failures nor the success leave a temporary file next to the target.
    EXPECT_EQ(FilesIn(world.Root()), std::vector<std::string>{"file.txt"});
}

} // namespace
} // namespace qn::test
