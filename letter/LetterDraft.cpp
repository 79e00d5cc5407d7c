/*
 * Reads and writes the draft's line-based text format. Format emits the header, the cursor, each
 * non-empty cell below the cursor and an optional pending line. Parse reads it back, checking
 * order and ranges, and writes its result only when the whole text is valid. Save hands the text
 * to an atomic writer. Load parses the whole file and renames a refused one to "<path>.bad".
 */
#include "letter/LetterDraft.h"

#include "host/AtomicFile.h"
#include "host/Log.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace qn {
namespace {

constexpr std::string_view kHeader = "Quillnote letter 1";
// 16 << 20 is 16,777,216 bytes, the 16 MiB named in Load's error text.
constexpr size_t kMaxFileBytes = 16 << 20;

void AppendCharacter(std::string& out, const InkStrokeList& strokes)
{
    bool firstStroke = true;
    for (const InkStroke& stroke : strokes) {
        // A blank precedes the first stroke and a semicolon each later one, so two strokes come
        // out as " 1,2,1 3,4,1;5,6,2".
        out += firstStroke ? " " : ";";
        firstStroke = false;
        bool firstPoint = true;
        for (const InkPoint& p : stroke) {
            if (!firstPoint)
                out += ' ';
            firstPoint = false;
            out += std::to_string(p.x) + ',' + std::to_string(p.y) + ',' + std::to_string(p.t);
        }
    }
}

bool ParseInt(std::string_view& text, int32_t& value)
{
    // from_chars takes a leading minus but no plus or blank, and an out-of-range value fails, so
    // every number fits int32_t.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc())
        return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

bool Expect(std::string_view& text, char c)
{
    if (text.empty() || text.front() != c)
        return false;
    text.remove_prefix(1);
    return true;
}

// " x,y,t x,y,t;x,y,t" (the leading blank included) up to the end of the line.
bool ParseCharacter(std::string_view text, InkStrokeList& out)
{
    out.clear();
    size_t points = 0;
    // An empty rest of line, as in a bare "pending", means a character with no strokes.
    if (text.empty())
        return true;
    if (!Expect(text, ' '))
        return false;
    out.emplace_back();
    for (;;) {
        InkPoint p{};
        if (!ParseInt(text, p.x) || !Expect(text, ',') || !ParseInt(text, p.y) || !Expect(text, ',') ||
            !ParseInt(text, p.t))
            return false;
        // The limit counts points over all strokes of the character, not per stroke.
        if (++points > LetterDraft::kMaxPointsPerCharacter)
            return false;
        out.back().push_back(p);
        if (text.empty())
            return true;
        if (Expect(text, ';'))
            out.emplace_back();
        else if (!Expect(text, ' '))
            return false;
    }
}

} // namespace

bool LetterDraft::Empty() const
{
    // Only the cursor and the pending character decide; stroke lists above the cursor are ignored,
    // as Format ignores them.
    if (!pending.empty())
        return false;
    return cursor == 0;
}

std::string LetterDraft::Format() const
{
    std::string out(kHeader);
    out += "\ncursor " + std::to_string(cursor) + '\n';
    for (int i = 0; i < cursor && i < kCells; ++i) {
        if (cells[static_cast<size_t>(i)].empty())
            continue;
        out += "cell " + std::to_string(i);
        AppendCharacter(out, cells[static_cast<size_t>(i)]);
        out += '\n';
    }
    if (!pending.empty()) {
        out += "pending";
        AppendCharacter(out, pending);
        out += '\n';
    }
    return out;
}

bool LetterDraft::Parse(std::string_view text, LetterDraft& out, std::string& error)
{
    LetterDraft draft;
    bool sawCursor = false;
    bool sawPending = false;
    int line = 0;
    int lastCell = -1;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view row = text.substr(0, nl);
        // A last line without a newline is taken whole, which empties text and ends the loop.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        ++line;
        const auto fail = [&](const char* what) {
            error = "line " + std::to_string(line) + ": " + what;
            return false;
        };
        // The header must be exactly the first line; blank lines after it are skipped.
        if (line == 1) {
            if (row != kHeader)
                return fail("not a Quillnote letter");
            continue;
        }
        if (row.empty())
            continue;
        if (row.substr(0, 7) == "cursor ") {
            row.remove_prefix(7);
            int32_t value = 0;
            // A second cursor line, trailing text or a value outside 0..72 is refused.
            if (sawCursor || !ParseInt(row, value) || !row.empty() || value < 0 || value > kCells)
                return fail("bad cursor");
            draft.cursor = value;
            sawCursor = true;
        } else if (row.substr(0, 5) == "cell ") {
            row.remove_prefix(5);
            int32_t index = 0;
            // Cells need the cursor line first and strictly increasing indices below the cursor,
            // so no cell can repeat.
            if (!sawCursor || !ParseInt(row, index) || index <= lastCell || index >= draft.cursor)
                return fail("bad cell index");
            lastCell = index;
            if (!ParseCharacter(row, draft.cells[static_cast<size_t>(index)]))
                return fail("bad strokes");
        } else if (row.substr(0, 7) == "pending") {
            row.remove_prefix(7);
            // Unlike cells, the pending line may come before the cursor line.
            if (sawPending || !ParseCharacter(row, draft.pending))
                return fail("bad pending strokes");
            sawPending = true;
        } else {
            return fail("unknown line");
        }
    }
    // Empty text never reaches the header check, so it is refused here.
    if (line == 0 || !sawCursor) {
        error = "no cursor";
        return false;
    }
    // out is replaced only here, after every line has passed.
    out = std::move(draft);
    return true;
}

bool LetterDraft::Save(const std::string& path) const
{
    const std::string text = Format();
    const bool ok = WriteFileAtomically(path, [&text](std::FILE* f) {
        return std::fwrite(text.data(), 1, text.size(), f) == text.size();
    });
    if (!ok)
        Log(48, kLogQuillnote, L"letter not saved to %S", path.c_str());
    return ok;
}

LetterDraft::LoadResult LetterDraft::Load(const std::string& path, LetterDraft& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return LoadResult::kNone;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    // This text is reported only when the size check fails, because Parse is then never called;
    // otherwise Parse sets its own reason.
    std::string error = "larger than 16 MiB";
    if (text.size() <= kMaxFileBytes && Parse(text, out, error))
        return LoadResult::kLoaded;
    // Kept for a person to look at; the next save starts a new draft.
    const std::string aside = path + ".bad";
    std::rename(path.c_str(), aside.c_str());
    Log(48, kLogQuillnote, L"letter draft %S refused (%S), kept as %S", path.c_str(), error.c_str(), aside.c_str());
    return LoadResult::kRefused;
}

} // namespace qn
