// The file dialog's filters: the caller's descriptions shown as they are, the
// ';'-joined patterns turned into the blank-separated list Qt matches with.
#include "ui/controls/CFileDialogEx.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

TEST(CFileDialogExTest, FiltersKeepTheirTextAndMatchEveryPattern)
{
    const std::vector<CFileDialogEx::Filter> filters = {
        {QStringLiteral("图片文件(*.png;*.jpg)"), QStringLiteral("*.png;*.jpg")},
        {QStringLiteral("TIFF 图片(*.tif;*.tiff)"), QStringLiteral("*.tiff; *.tif")},
        {QStringLiteral("PNG 图片(*.png)"), QStringLiteral("*.png")},
    };
    const QStringList list = CFileDialogEx::NameFilters(filters);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0], QStringLiteral("图片文件(*.png;*.jpg) (*.png *.jpg)"));
    EXPECT_EQ(list[1], QStringLiteral("TIFF 图片(*.tif;*.tiff) (*.tiff *.tif)"));
    EXPECT_EQ(list[2], QStringLiteral("PNG 图片(*.png) (*.png)"));
}

} // namespace
} // namespace qn
