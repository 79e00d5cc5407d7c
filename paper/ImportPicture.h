#pragma once
// A picture the user chose to make a paper from: checked from its header
// before anything is decoded, decoded once (upright after the EXIF
// orientation, at a reduced scale for big pictures, with the decoder's memory
// bounded), and decoded again at the size the paper needs when it is saved.
#include <QImage>
#include <QSize>
#include <QString>

namespace qn {

class ImportPicture {
public:
    enum class Status { Ok, Missing, NotPicture, TooLarge };

    // Pictures with a side at or beyond this are refused unread.
    static constexpr int kMaxSide = 20000;
    // The decoder may allocate at most this much for one picture.
    static constexpr int kDecoderMegabytes = 256;
    // The decoded working copy is the picture halved until its longer side is
    // at most this long.
    static constexpr int kWorkingSide = 2048;

    static ImportPicture Load(const QString& path, int workingSide = kWorkingSide);

    Status status() const { return status_; }
    bool Ok() const { return status_ == Status::Ok; }
    // The picture's upright size in its own pixels (what placement uses).
    QSize Size() const { return size_; }
    // The decoded copy: upright, Format_ARGB32_Premultiplied or Format_RGB32,
    // the picture halved until its longer side is at most workingSide.
    const QImage& Working() const { return working_; }
    // Whether the picture has transparent parts (the paper keeps them).
    bool HasAlpha() const { return hasAlpha_; }
    const QString& Path() const { return path_; }

    // The picture at `size` (clamped to Size()) or as close as the decoder's
    // bound allows: the working copy scaled down, or the file decoded again
    // when the copy has fewer pixels. When the file is gone or no longer
    // decodes, the working copy as it is. The caller draws it to its size.
    QImage At(QSize size) const;

    // What the user is told when the picture is refused.
    QString Message() const;

private:
    Status status_ = Status::Missing;
    QString path_;
    QSize size_;
    QImage working_;
    bool hasAlpha_ = false;
    QString detail_;
};

} // namespace qn
