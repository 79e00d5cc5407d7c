#include "ui/controls/CFileDialogEx.h"

#include <QFileDialog>
#include <QScreen>
#include <algorithm>

namespace qn {

QStringList CFileDialogEx::NameFilters(const std::vector<Filter>& filters)
{
    // Qt reads the patterns from the last parenthesised group, split by
    // blanks; with the details hidden it shows only what precedes that group.
    QStringList list;
    for (const Filter& filter : filters) {
        QStringList patterns = filter.pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns)
            p = p.trimmed();
        list << QStringLiteral("%1 (%2)").arg(filter.description, patterns.join(QLatin1Char(' ')));
    }
    return list;
}

bool CFileDialogEx::Run(QWidget* owner, const Options& options, QString& path)
{
    QFileDialog dialog(owner);
    // Qt's own dialog: the same look everywhere, and it can stay above our top-most window.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, owner && (owner->window()->windowFlags() & Qt::WindowStaysOnTopHint));
    dialog.setAcceptMode(options.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(options.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!options.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(options.defaultSuffix);
    if (!options.filters.empty())
        dialog.setNameFilters(NameFilters(options.filters));
    if (!options.folder.isEmpty())
        dialog.setDirectory(options.folder);
    if (!options.fileName.isEmpty())
        dialog.selectFile(options.fileName);

    // Centred on the owner once the dialog has its size.
    if (owner) {
        dialog.adjustSize();
        QRect frame = dialog.frameGeometry();
        frame.moveCenter(owner->window()->frameGeometry().center());
        if (QScreen* screen = owner->screen()) {
            const QRect area = screen->availableGeometry();
            frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() - frame.width() + 1)));
            frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() - frame.height() + 1)));
        }
        dialog.move(frame.topLeft());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = dialog.selectedFiles().constFirst();
    return true;
}

} // namespace qn
