#pragma once
// The letter in progress as a small text file in the data folder, so that it
// outlives closing the window, a quit request, a crash or a power cut: the
// stroke lists of the cells below the cursor and the character on the canvas.
//
//   Quillnote letter 1
//   cursor 3
//   cell 0 10,20,1 30,40,2;50,60,1      (points "x,y,t", strokes split by ';')
//   cell 2 ...                           (cells without strokes are left out)
//   pending 1,2,1 5,6,3
#include "letter/InkStroke.h"

#include <string>
#include <string_view>
#include <vector>

namespace qn {

class LetterDraft {
public:
    static constexpr int kCells = 72;
    // Far more than a character needs (the phone sends at most 8000 points).
    static constexpr size_t kMaxPointsPerCharacter = 40000;

    int cursor = 0;
    std::vector<InkStrokeList> cells = std::vector<InkStrokeList>(kCells);  // only below the cursor count
    InkStrokeList pending;

    bool Empty() const;
    bool operator==(const LetterDraft&) const = default;

    std::string Format() const;
    // false with a reason for anything but a well-formed draft; `out` is then untouched.
    static bool Parse(std::string_view text, LetterDraft& out, std::string& error);

    // Written atomically (a crash leaves the old draft or the new one, never half).
    bool Save(const std::string& path) const;
    enum class LoadResult { kNone, kLoaded, kRefused };
    // kNone: no file. kRefused: logged; the file is kept aside as "<path>.bad".
    static LoadResult Load(const std::string& path, LetterDraft& out);
};

} // namespace qn
