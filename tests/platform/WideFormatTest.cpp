/*
 * Tests FormatWide, a printf-style wide-string formatter that follows Windows conventions: %s
 * takes a wide string and %S a narrow one, while %ls and %hs force each kind. Narrow arguments are
 * read as UTF-8 whatever the C locale is. Null string arguments print (null), and the output grows
 * past any fixed buffer size.
 */
#include "platform/WideFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(WideFormat, WindowsConventions)
{
    EXPECT_EQ(qn::FormatWide(L"a %s b", L"wide"), L"a wide b");
    EXPECT_EQ(qn::FormatWide(L"%S!", "narrow"), L"narrow!");
    EXPECT_EQ(qn::FormatWide(L"%d|%u|%X|%%", -3, 7u, 255u), L"-3|7|FF|%");
    EXPECT_EQ(qn::FormatWide(L"[%-5s]", L"ab"), L"[ab   ]");
    EXPECT_EQ(qn::FormatWide(L"%ls/%hs", L"w", "n"), L"w/n");
    EXPECT_EQ(qn::FormatWide(L"第%d次", 2), L"第2次");
}

TEST(WideFormat, LongOutputGrows)
{
    std::wstring big(5000, L'x');
    EXPECT_EQ(qn::FormatWide(L"%s.", big.c_str()), big + L".");
}

TEST(WideFormat, NarrowUtf8AndEdgeCases)
{
    // Independent of the C library's locale.
    EXPECT_EQ(qn::FormatWide(L"[%S|%-4S|%.1S]", "\xE4\xB8\xAD", "ab", "xyz"), L"[中|ab  |x]");
    EXPECT_EQ(qn::FormatWide(L"%s %S", static_cast<const wchar_t*>(nullptr), static_cast<const char*>(nullptr)),
              L"(null) (null)");
    EXPECT_EQ(qn::FormatWide(L"%5d|%-3u|%04X|%lld|%zu", 42, 7u, 0xABu, -5LL, size_t{9}), L"   42|7  |00AB|-5|9");
    EXPECT_EQ(qn::FormatWide(L"%*d|%.2f|%c%C", 4, 1, 2.5, L'中', 'n'), L"   1|2.50|中n");
    EXPECT_EQ(qn::FormatWide(L"100%"), L"100%");
    // An unknown conversion such as %y is copied through unchanged, and a lone trailing percent
    // sign is kept as text.
    EXPECT_EQ(qn::FormatWide(L"%y%d", 3), L"%y3");
    std::string bigNarrow(100000, 'n');
    EXPECT_EQ(qn::FormatWide(L"%S", bigNarrow.c_str()).size(), bigNarrow.size());
}

} // namespace
