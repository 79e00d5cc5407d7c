// The settings file's text forms: names that could not come back unchanged
// are refused, and a multi-byte sequence cut off by the end of the file is
// read without reading past it (the sanitizers watch).
#include "paper/SettingsFile.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

using qn::SettingsFile;

std::string WithPaper(const std::string& name)
{
    return "<config><papers><paper>" + name + "</paper><paper>b.png</paper></papers></config>";
}

TEST(SettingsFile, PaperNamesThatWouldNotComeBackAreRefused)
{
    // The parser condenses blanks itself; what is left must survive a save.
    struct Case {
        const char* text;
        const char* name;  // as read; null when refused
    } cases[] = {
        {"20261212093000.png", "20261212093000.png"},
        {"my paper.png", "my paper.png"},
        {"\xE4\xBF\xA1\xE7\xBA\xB8.png", "\xE4\xBF\xA1\xE7\xBA\xB8.png"},
        {"a\nb.png", "a b.png"},
        {" lead.png", "lead.png"},
        {"ctl\x01.png", nullptr},
        {"bad\xFF.png", nullptr},
        {"../up.png", nullptr},
    };
    for (const Case& c : cases) {
        SettingsFile::Content content;
        ASSERT_EQ(SettingsFile::ReadXml(WithPaper(c.text), content), "") << c.text;
        const std::vector<std::string> expected =
            c.name ? std::vector<std::string>{c.name, "b.png"} : std::vector<std::string>{"b.png"};
        EXPECT_EQ(content.papers, expected) << c.text;
    }
}

TEST(SettingsFile, WhatIsReadIsWrittenBackTheSame)
{
    SettingsFile::Content content;
    ASSERT_EQ(SettingsFile::ReadXml("<config help='1' color='255' select='-3' layout='vertical'>"
                                    "<window x='-5' y='7'/>" + WithPaper("my paper.png").substr(8),
                                    content),
              "");
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* stream = open_memstream(&buffer, &length);
    ASSERT_TRUE(SettingsFile::WriteXml(content, stream));
    std::fclose(stream);
    const std::string text(buffer, length);
    std::free(buffer);
    SettingsFile::Content again;
    ASSERT_EQ(SettingsFile::ReadXml(text, again), "");
    EXPECT_EQ(again, content);
    EXPECT_EQ(again.select, -3);
    EXPECT_EQ(again.layout, 0);
}

TEST(SettingsFile, ACutMultiByteSequenceAtTheEndIsReadSafely)
{
    for (const char* tail : {"\xF2", "\xF2\xF2", "\xE4\xBF", "&", "&qu", "\xF4\x01\t"}) {
        SettingsFile::Content content;
        (void)SettingsFile::ReadXml(std::string("<config><papers><paper>a") + tail, content);
        (void)SettingsFile::ReadXml(std::string("<c>") + tail, content);
    }
}

} // namespace
