#pragma once
// Shared picture loader for every window: the PNG compiled in as ":/png/<id>.png",
// and on a high-density screen its 2x rendering ":/png/<id>@2x.png".
#include <QImage>
#include <QRect>
#include <QSize>

namespace qn {

// Loads the picture resource `id` into `target`, always as
// QImage::Format_ARGB32_Premultiplied. A picture with an alpha channel is
// premultiplied as channel * alpha >> 8 (so 255 at alpha 255 becomes 254, as
// the program has always drawn it); an opaque picture keeps its colours.
// Returns true when the resource exists, even if it could not be decoded
// (then `target` is a null image and the refusal is logged).
// When a screen has a device pixel ratio above 1 (and the 2x rendering
// exists) the picture has twice the pixels and devicePixelRatio 2: drawn at a
// point it covers the same window area as the 1x one; PictureSize gives that
// area. Everything drawn on windows loads its pictures here.
bool LoadPngResource(QImage& target, int id);

// The 1x picture whatever the screen, for pictures that become part of the
// letter (papers, the brush tip, the logo), whose pixels are the letter's.
// Safe on any thread and before the application object exists.
bool LoadLetterPngResource(QImage& target, int id);

// The picture's size in window coordinates (its pixels over its ratio).
QSize PictureSize(const QImage& picture);

// `logical` (window coordinates inside the picture) in the picture's pixels:
// the source rectangle for QPainter::drawImage and QImage::copy.
QRect PictureRect(const QImage& picture, const QRect& logical);

// 2 when a screen has a device pixel ratio above 1, else 1.
int ScreenPictureScale();

// The premultiply rule on its own, for pictures decoded from files: converts
// any picture to Format_ARGB32_Premultiplied as LoadPngResource does.
QImage PremultiplyPicture(const QImage& picture);

} // namespace qn
