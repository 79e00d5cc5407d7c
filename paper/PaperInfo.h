#pragma once
// One letter paper: its pictures for both writing directions, its thumbnail
// for the paper panel, its display name, and for custom papers the PNG file.
#include <QImage>
#include <QSize>
#include <QString>
#include <future>
#include <string>

namespace qn {

class PaperInfo {
public:
    int valid = 0;           // 1 once the pictures are loaded (or, built-in, known)
    QString name;            // built-in name, or "自选" for custom papers
    std::string path;        // custom papers: full path (UTF-8); empty for built-ins

    // A built-in paper: its pictures are the resources given here, decoded on
    // first use and kept (start-up shows one paper of nine). The same id for
    // both directions shares one picture.
    void SetResources(int horizontalId, int verticalId, int thumbnailId);
    // A custom paper: the picture serves both directions.
    void SetPictures(const QImage& picture, const QImage& thumbnail);

    // 560 x 732, Format_ARGB32_Premultiplied; null when the picture is missing.
    // Decoding on first use makes these UI-thread calls.
    const QImage& Horizontal() const;
    const QImage& Vertical() const;
    const QImage& Thumbnail() const;   // 30 x 30
    // The picture for a layout value (1 = horizontal writing, 0 = vertical).
    const QImage& Picture(int layout) const { return layout ? Horizontal() : Vertical(); }
    // The picture's size, read from its header when it is not decoded yet;
    // invalid when the picture is missing.
    QSize PictureSize(int layout) const;
    // Starts decoding the picture for a layout on a worker thread, so that it
    // is ready when the window first paints it; its first use waits for it.
    void Prefetch(int layout);

private:
    struct Slot {
        int id = 0;              // picture resource still to decode; 0 when none
        QImage image;
        std::future<QImage> pending;   // a prefetch under way
    };
    static const QImage& Decoded(Slot& slot);
    Slot& PictureSlot(int layout) const { return layout || verticalIsHorizontal_ ? horizontal_ : vertical_; }

    mutable Slot horizontal_;
    mutable Slot vertical_;      // unused when the vertical picture is the horizontal one
    mutable Slot thumbnail_;
    bool verticalIsHorizontal_ = true;
};

// The display name of every custom paper.
inline const QString kCustomPaperName = QStringLiteral("自选");

// Fills `record` from a picture file: both pictures (premultiplied) and a
// 30 x 30 thumbnail of the picture's top-left square. false (record.valid 0)
// when the file is missing, not a picture, or implausibly large.
bool LoadCustomPaper(const std::string& path, PaperInfo& record);

} // namespace qn
