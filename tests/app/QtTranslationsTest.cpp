// Qt's own dialogs speak Chinese like the rest of the window.
#include "app/QuillnoteApp.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

TEST(QtTranslations, StandardDialogTextsAreChinese)
{
    QTranslator* translator = qn::QuillnoteApp::InstallQtTranslations();
    ASSERT_NE(translator, nullptr) << "qt6-translations-l10n is not installed";
    QColorDialog dialog;
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf16(u"选择颜色"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Save As"), QString::fromUtf16(u"另存为"));
    QCoreApplication::removeTranslator(translator);  // the other tests keep Qt's English
    delete translator;
}

} // namespace
