#pragma once
// Shared picture loader for every window: the PNG compiled in as ":/png/<id>.png".
#include <QImage>

namespace qn {

// Loads the picture resource `id` into `target`, always as
// QImage::Format_ARGB32_Premultiplied. A picture with an alpha channel is
// premultiplied as channel * alpha >> 8 (so 255 at alpha 255 becomes 254, as
// the program has always drawn it); an opaque picture keeps its colours.
// Returns true when the resource exists, even if it could not be decoded
// (then `target` is a null image and the refusal is logged).
bool LoadPngResource(QImage& target, int id);

// The premultiply rule on its own, for pictures decoded from files: converts
// any picture to Format_ARGB32_Premultiplied as LoadPngResource does.
QImage PremultiplyPicture(const QImage& picture);

} // namespace qn
