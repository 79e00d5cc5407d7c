#pragma once
// QR Code Model 2 encoder for the pairing and share URLs: byte mode, level M, the smallest
// version that holds the text, and the mask with the lowest score of our own penalty.
// Everything happens on fixed arrays inside the object; nothing is allocated per encoding.
// The object is about 100 KB: embed it in a heap object rather than on a small stack.
#include <array>
#include <cstdint>
#include <string_view>

#include "link/qr/QrPenalty.h"
#include "link/qr/QrTables.h"

namespace qn {

class CQrEncoder {
public:
    static constexpr int kMaxModules = 177;
    static constexpr int kInputCapacity = 3000;
    // Version 40 at level M holds 2334 data codewords; mode and 16-bit count take 3 of them.
    static constexpr int kMaxTextBytes = 2331;

    // [row][column]; only the first ModuleCount() rows and columns are meaningful.
    using Matrix = std::array<std::array<std::uint8_t, kMaxModules>, kMaxModules>;

    CQrEncoder();

    // Encodes the UTF-8 bytes of the text as they are. A text longer than kMaxTextBytes does
    // not fit any version: it is refused with a log line, and the result is an empty symbol
    // (module count 0). Returns whether a symbol was made.
    bool Encode(std::string_view utf8Text);

    // 4 x version + 17, or 0 when nothing is encoded.
    int ModuleCount() const { return moduleCount_; }
    // 1 = dark, 0 = light.
    const Matrix& Modules() const { return modules_; }
    // False outside the symbol.
    bool IsDark(int row, int column) const;

    int Version() const { return version_; }
    int Mask() const { return mask_; }
    // Nonzero where a finder, separator, timing, alignment, format or version module lies.
    const Matrix& FunctionModules() const { return function_; }

    // Whether mask 0..7 inverts the module at row, column.
    static bool MaskHolds(int mask, int row, int column);
    // The penalty of the top-left n x n modules of m (0/1 values): runs, 2 x 2 blocks,
    // finder-like sequences and dark/light balance.
    static int PenaltyScore(const Matrix& m, int n);

private:
    void Clear();
    bool ChooseVersion();
    void BuildBitStream();
    void AppendBits(std::uint32_t value, int count);
    void AddErrorCorrectionAndInterleave();
    void DrawFunctionPatterns();
    void DrawFinder(int top, int left);
    void DrawAlignment(int centreRow, int centreColumn);
    void SetFunction(int row, int column, bool dark);
    void PlaceCodewords();
    void ChooseAndApplyMask();
    void ApplyMask(int mask, Matrix& target) const;
    void DrawFormatInformation();
    void DrawVersionInformation();

    std::array<std::uint8_t, kInputCapacity> input_{};
    int inputLength_ = 0;
    int version_ = 0;
    int countGroup_ = 0;
    int level_ = qr::kLevelM;
    int mask_ = 0;
    int bitCount_ = 0;
    std::array<std::uint8_t, qr::kMaxCodewords> dataCodewords_{};
    std::array<std::uint8_t, qr::kMaxCodewords> codewords_{};  // final, interleaved
    std::uint8_t blockEc_[qr::kMaxBlocks][qr::kMaxBlockEc]{};
    int moduleCount_ = 0;
    Matrix function_{};
    Matrix modules_{};
    // Bit lines of the unmasked symbol for scoring the masks.
    using BitLine = qr::BitLine;
    std::array<BitLine, kMaxModules> rowBits_{};
    std::array<BitLine, kMaxModules> colBits_{};
    std::array<BitLine, kMaxModules> freeRow_{};  // modules a mask may invert
    std::array<BitLine, kMaxModules> freeCol_{};
    std::array<BitLine, kMaxModules> maskedRows_{};
    std::array<BitLine, kMaxModules> maskedCols_{};
};

} // namespace qn
