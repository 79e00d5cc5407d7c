#pragma once
// One letter paper: its pictures for both writing directions, its thumbnail
// for the paper panel, its display name, and for custom papers the PNG file.
#include <QImage>
#include <QString>
#include <string>

namespace qn {

struct PaperInfo {
    int valid = 0;           // 1 once the pictures are loaded
    QImage horizontal;       // 560 x 732, Format_ARGB32_Premultiplied
    QImage vertical;         // 560 x 732, Format_ARGB32_Premultiplied
    QImage thumbnail;        // 30 x 30
    QString name;            // built-in name, or "自选" for custom papers
    std::string path;        // custom papers: full path (UTF-8); empty for built-ins

    // The picture for a layout value (1 = horizontal writing, 0 = vertical).
    const QImage& Picture(int layout) const { return layout ? horizontal : vertical; }
};

// The display name of every custom paper.
inline const QString kCustomPaperName = QStringLiteral("自选");

// Fills `record` from a picture file: both pictures (premultiplied) and a
// 30 x 30 thumbnail of the picture's top-left square. false (record.valid 0)
// when the file is missing, not a picture, or implausibly large.
bool LoadCustomPaper(const std::string& path, PaperInfo& record);

} // namespace qn
