/*
 * Shows the paper windows' modal information and yes/no boxes; both public calls share one builder
 * that parents the box to the owner and runs it with exec.
 */
#include "paper/ui/OwnerMessageBox.h"

#include <QMessageBox>

namespace qn {

namespace {

int RunBox(QWidget* owner, QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
           QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, QStringLiteral("提示"), text, buttons, owner);
    // Copies the owner window's stay-on-top flag so the box stays above it; a null owner skips
    // this check.
    if (owner && (owner->window()->windowFlags() & Qt::WindowStaysOnTopHint))
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setDefaultButton(defaultButton);
    return box.exec();
}

} // namespace

void TellOwner(QWidget* owner, const QString& text)
{
    RunBox(owner, QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool AskOwner(QWidget* owner, const QString& text)
{
    return RunBox(owner, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

} // namespace qn
