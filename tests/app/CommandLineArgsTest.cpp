/*
 * Checks the command-line splitter and parser with two parameter tables and two plain tests.
 * Tokenize splits one wide string at whitespace. Quotes group text and are dropped, a backslash
 * before a quote yields the quote, and other backslashes stay. Trailing whitespace adds nothing,
 * while leading whitespace yields an empty first token. Parse treats the first token as the
 * program and sorts the rest into switches and positionals. The last test joins an argv into one
 * line and checks that it tokenises back unchanged.
 */
#include "app/CommandLineArgs.h"
#include "app/QuillnoteApp.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

using Tokens = std::vector<std::wstring>;

struct TokenCase {
    const wchar_t* line;
    Tokens tokens;
};

class Tokenize : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokenize, SplitsAsTheLauncherWrites)
{
    EXPECT_EQ(CommandLineArgs::Tokenize(GetParam().line), GetParam().tokens);
}

// An unclosed quote runs to the end of the line, and an empty pair of quotes gives an empty token.
INSTANTIATE_TEST_SUITE_P(
    Table, Tokenize,
    ::testing::Values(
        TokenCase{L"", {}},
        TokenCase{L"Quillnote", {L"Quillnote"}},
        TokenCase{L"Quillnote --quit", {L"Quillnote", L"--quit"}},
        TokenCase{L"a \t\r\n b", {L"a", L"b"}},
        TokenCase{L"a b   ", {L"a", L"b"}},
        TokenCase{L"  a b", {L"", L"a", L"b"}},
        TokenCase{L"   ", {L""}},
        TokenCase{L"a \"--src=a b\"", {L"a", L"--src=a b"}},
        TokenCase{L"a --src=\"a b\"c", {L"a", L"--src=a bc"}},
        TokenCase{L"a x\\\"y", {L"a", L"x\"y"}},
        TokenCase{L"a \"x\\\"y z\"", {L"a", L"x\"y z"}},
        TokenCase{L"a c:\\dir\\file", {L"a", L"c:\\dir\\file"}},
        TokenCase{L"a \"\"", {L"a", L""}},
        TokenCase{L"a \"unclosed b", {L"a", L"unclosed b"}}));

struct ParseCase {
    const wchar_t* line;
    std::map<std::wstring, std::wstring> switches;
    Tokens positional;
};

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, SwitchesAndPositionals)
{
    CommandLineArgs args;
    args.Parse(GetParam().line);
    EXPECT_EQ(args.Switches(), GetParam().switches);
    EXPECT_EQ(args.Positional(), GetParam().positional);
}

// Rules pinned by the rows: a value comes after = or from the next token when that token is not a
// switch; a repeated switch keeps its last value; -- turns all later tokens into positionals; -abc
// splits into single letters and only the last letter takes a value; a lone - is dropped; names
// keep their case; an empty program token is still skipped.
INSTANTIATE_TEST_SUITE_P(
    Table, Parse,
    ::testing::Values(
        ParseCase{L"Quillnote", {}, {}},
        ParseCase{L"Quillnote --quit", {{L"quit", L""}}, {}},
        ParseCase{L"Quillnote --quit --show", {{L"quit", L""}, {L"show", L""}}, {}},
        ParseCase{L"Quillnote --install --quit", {{L"install", L""}, {L"quit", L""}}, {}},
        ParseCase{L"Quillnote --src=abc", {{L"src", L"abc"}}, {}},
        ParseCase{L"Quillnote --src abc", {{L"src", L"abc"}}, {}},
        ParseCase{L"Quillnote --src --show", {{L"src", L""}, {L"show", L""}}, {}},
        ParseCase{L"Quillnote \"--src=a b\"", {{L"src", L"a b"}}, {}},
        ParseCase{L"Quillnote --src=a=b", {{L"src", L"a=b"}}, {}},
        ParseCase{L"Quillnote --src=1 --src=2", {{L"src", L"2"}}, {}},
        ParseCase{L"Quillnote file1 file2", {}, {L"file1", L"file2"}},
        ParseCase{L"Quillnote -- --quit -x", {}, {L"--quit", L"-x"}},
        ParseCase{L"Quillnote -abc val", {{L"a", L""}, {L"b", L""}, {L"c", L"val"}}, {}},
        ParseCase{L"Quillnote -abc -d", {{L"a", L""}, {L"b", L""}, {L"c", L""}, {L"d", L""}}, {}},
        ParseCase{L"Quillnote - x", {}, {L"x"}},
        ParseCase{L"Quillnote --Quit", {{L"Quit", L""}}, {}},
        ParseCase{L"  --quit", {{L"quit", L""}}, {}}));

// An absent switch and a switch given without a value both return an empty value, so only
// HasSwitch tells them apart. Empty() is true when nothing but the program was given.
TEST(CommandLineArgs, QueriesOnAbsentAndEmptySwitches)
{
    CommandLineArgs args;
    args.Parse(L"Quillnote --show");
    EXPECT_TRUE(args.HasSwitch(L"show"));
    EXPECT_EQ(args.SwitchValue(L"show"), L"");
    EXPECT_FALSE(args.HasSwitch(L"quit"));
    EXPECT_EQ(args.SwitchValue(L"quit"), L"");
    EXPECT_FALSE(args.Empty());
    CommandLineArgs none;
    none.Parse(L"Quillnote");
    EXPECT_TRUE(none.Empty());
}

// The logged command line tokenises back into the argv it came from.
TEST(CommandLineArgs, JoinedArgvTokenisesBack)
{
    // The argv holds a space, an empty argument and embedded quotes, so the join must both quote
    // and escape for the round trip to hold.
    const char* argv[] = {"/opt/q/Quillnote", "--src=a b", "", "say \"hi\"", "--quit"};
    const std::wstring line = QuillnoteApp::JoinCommandLine(5, const_cast<char**>(argv));
    EXPECT_EQ(CommandLineArgs::Tokenize(line),
              (Tokens{L"/opt/q/Quillnote", L"--src=a b", L"", L"say \"hi\"", L"--quit"}));
}

} // namespace
} // namespace qn
