/*
 * Runs a QColorDialog modally for one colour. The caller's custom colours are copied into Qt's
 * shared custom slots first and read back once the dialog closes, whether or not a colour was
 * accepted.
 */
#include "ui/controls/CColorDialogEx.h"

#include <QColorDialog>
#include <QScreen>
#include <QWidget>

namespace qn {

bool CColorDialogEx::Run(QWidget* owner, COLORREF& color, bool useInitial, CustomColors& custom)
{
    // Copies only as many slots as both Qt and the array have.
    for (int i = 0; i < QColorDialog::customCount() && i < int(custom.size()); ++i)
        QColorDialog::setCustomColor(i, ToQColor(custom[i]));

    QColorDialog dialog(useInitial ? ToQColor(color) : QColor(Qt::black), owner);
    // Qt's own dialog: the same look everywhere, and it can stay above our top-most window.
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    // The dialog stays on top only when the owner does, so it is not hidden beneath a top-most
    // owner.
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, owner && (owner->windowFlags() & Qt::WindowStaysOnTopHint));
    dialog.adjustSize();
    if (owner) {
        QRect frame = dialog.frameGeometry();
        frame.moveCenter(owner->frameGeometry().center());
        dialog.move(frame.topLeft());
    }
    const bool accepted = dialog.exec() == QDialog::Accepted;

    // Custom colours the user edited are kept even on cancel.
    for (int i = 0; i < QColorDialog::customCount() && i < int(custom.size()); ++i)
        custom[i] = FromQColor(QColorDialog::customColor(i));
    if (accepted)
        color = FromQColor(dialog.selectedColor());
    return accepted;
}

} // namespace qn
