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

} // namespace
