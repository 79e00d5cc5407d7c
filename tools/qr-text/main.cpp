// qr-text TEXT OUT.png: writes the QR symbol of TEXT (its UTF-8 bytes) as a PNG, 8 pixels per
// module with a 4-module quiet zone.
#include <QImage>
#include <QString>

#include <cstdio>
#include <memory>

#include "link/qr/CQrEncoder.h"

// Encodes the first argument as a QR symbol and paints each dark module as a black kScale-pixel
// square on a white grayscale image, offset by the quiet zone. It then saves the image as PNG and
// prints the version, size and mask that the encoder chose.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: qr-text TEXT OUT.png\n");
        return 2;
    }
    auto encoder = std::make_unique<qn::CQrEncoder>();
    if (!encoder->Encode(argv[1])) {
        std::fprintf(stderr, "qr-text: the text does not fit a QR symbol (at most %d bytes)\n",
                     qn::CQrEncoder::kMaxTextBytes);
        return 1;
    }
    constexpr int kScale = 8;
    constexpr int kQuiet = 4;
    const int n = encoder->ModuleCount();
    // A 21-module symbol gives (21 + 2 * 4) * 8 = 232 pixels per side.
    const int side = (n + 2 * kQuiet) * kScale;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            if (!encoder->IsDark(r, c))
                continue;
            for (int y = 0; y < kScale; ++y) {
                // Module row r starts kQuiet modules down, so its first pixel row is (r + 4) * 8.
                uchar* line = image.scanLine((r + kQuiet) * kScale + y);
                for (int x = 0; x < kScale; ++x)
                    line[(c + kQuiet) * kScale + x] = 0;
            }
        }
    }
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "qr-text: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("version %d, %d x %d modules, mask %d\n", encoder->Version(), n, n, encoder->Mask());
    return 0;
}
