#pragma once
// Making the PNG file of a custom paper: its name from the local time, the
// 560 x 732 picture rendered from the placed source, and the write through a
// temporary file that is renamed into place only when complete.
#include "platform/SystemTime.h"

#include <QImage>
#include <string>

namespace qn {

class ImportPicture;
class ImportPlacement;

// "%04d%02d%02d%02d%02d%02d%03d.png" of the time.
std::string CustomPaperFileName(const SystemTime& time);

// The paper: 32-bit with transparency kept when the source has an alpha
// channel, otherwise opaque with white where the picture does not reach.
QImage RenderCustomPaper(const ImportPicture& picture, const ImportPlacement& placement);

// Writes `image` as PNG to `path`; false (logged) leaves no file behind.
bool WritePngFile(const QImage& image, const std::string& path);

} // namespace qn
