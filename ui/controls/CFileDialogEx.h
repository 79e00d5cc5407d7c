#pragma once
// The standard open and save dialogs, centred on their owner, with the
// caller's filters (description and pattern pairs, patterns joined by ';').
#include <QString>
#include <QStringList>
#include <vector>

class QWidget;

namespace qn {

class CFileDialogEx {
public:
    struct Filter {
        QString description;   // shown as it is
        QString pattern;       // "*.png;*.jpg"
    };
    struct Options {
        bool save = false;            // false: open an existing file
        std::vector<Filter> filters;
        QString folder;               // where the dialog starts; empty: the current folder
        QString fileName;             // initial file name
        QString defaultSuffix;        // save: added when the typed name has none
    };

    // Runs modally. True when a file was chosen; `path` then holds its full path.
    static bool Run(QWidget* owner, const Options& options, QString& path);

    // The dialog's filter strings: the description, then the patterns Qt
    // matches with (hidden from the user).
    static QStringList NameFilters(const std::vector<Filter>& filters);
};

} // namespace qn
