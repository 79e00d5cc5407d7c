// The letter in progress on disk: its text form, what is refused, and the
// restored letter in the model.
#include "letter/InkBrush.h"
#include "letter/LetterCells.h"
#include "letter/LetterDraft.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qn {
namespace {

// Sample draft used both as parse input and as the untouched reference: cursor 5, cell 0 with two
// strokes (the second a single point with a negative x), cell 3 with one stroke, cells 1, 2 and 4
// empty, and a pending stroke list.
LetterDraft Sample()
{
    LetterDraft d;
    d.cursor = 5;
    d.cells[0] = {{{10, 20, 1}, {30, 40, 2}}, {{-5, 700, 0}}};
    d.cells[3] = {{{300, 300, 1}, {300, 300, 1}}};
    d.pending = {{{1, 2, 1}, {5, 6, 3}}};
    return d;
}

TEST(LetterDraft, FormatsAndParsesBack)
{
    const LetterDraft d = Sample();
    // Empty cells get no line, so cells 1, 2 and 4 are absent; strokes within a cell are split by
    // ';', points by spaces, and pending comes last.
    const std::string text = d.Format();
    EXPECT_EQ(text, "Quillnote letter 1\ncursor 5\ncell 0 10,20,1 30,40,2;-5,700,0\ncell 3 300,300,1 300,300,1\n"
                    "pending 1,2,1 5,6,3\n");
    LetterDraft back;
    std::string error;
    ASSERT_TRUE(LetterDraft::Parse(text, back, error)) << error;
    EXPECT_EQ(back, d);
    EXPECT_FALSE(back.Empty());
    EXPECT_TRUE(LetterDraft().Empty());
}

TEST(LetterDraft, RefusesWhatItDidNotWrite)
{
    // Each row must be refused: no header, no cursor, a cursor outside 0..72, a second cursor, a
    // cell at the cursor or out of order, a point with two numbers, a trailing ';', an overflowing
    // number, a doubled space, an unknown keyword, a second pending.
    const char* rows[] = {
        "",
        "Something else\ncursor 1\n",
        "Quillnote letter 1\n",                                   // no cursor
        "Quillnote letter 1\ncursor 73\n",
        "Quillnote letter 1\ncursor -1\n",
        "Quillnote letter 1\ncursor 2\ncursor 2\n",
        "Quillnote letter 1\ncursor 2\ncell 2 1,2,3\n",           // at the cursor
        "Quillnote letter 1\ncursor 2\ncell 1 1,2,3\ncell 0 1,2,3\n",  // out of order
        "Quillnote letter 1\ncursor 2\ncell 0 1,2\n",
        "Quillnote letter 1\ncursor 2\ncell 0 1,2,3;\n",
        "Quillnote letter 1\ncursor 2\ncell 0 1,2,99999999999\n",
        "Quillnote letter 1\ncursor 2\ncell 0  1,2,3\n",
        "Quillnote letter 1\ncursor 2\nink 0\n",
        "Quillnote letter 1\ncursor 1\npending 1,2,3\npending 1,2,3\n",
    };
    for (const char* text : rows) {
        // Starting from Sample lets the check below prove that a refused Parse writes nothing into
        // its output.
        LetterDraft out = Sample();
        std::string error;
        EXPECT_FALSE(LetterDraft::Parse(text, out, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(out, Sample()) << "untouched: " << text;
    }
    // One stroke with kMaxPointsPerCharacter + 1 points, one more than allowed.
    std::string many = "Quillnote letter 1\ncursor 1\ncell 0";
    for (size_t i = 0; i <= LetterDraft::kMaxPointsPerCharacter; ++i)
        many += " 1,1,1";
    LetterDraft out;
    std::string error;
    EXPECT_FALSE(LetterDraft::Parse(many + "\n", out, error));
}

TEST(LetterDraft, SavesAtomicallyAndKeepsABadFileAside)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("letter.draft").toStdString();
    LetterDraft out;
    EXPECT_EQ(LetterDraft::Load(path, out), LetterDraft::LoadResult::kNone);

    ASSERT_TRUE(Sample().Save(path));
    EXPECT_EQ(LetterDraft::Load(path, out), LetterDraft::LoadResult::kLoaded);
    EXPECT_EQ(out, Sample());
    // Save must leave only the target file in the directory, with no temporary file beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"letter.draft"}) << "no temporary file left";

    // After a refused Load, the bad text is kept byte for byte at path + ".bad" and the draft path
    // is gone, so the next Load reports kNone.
    test::WriteBytes(path, "Quillnote letter 1\ncursor 9\ncell 0 garbage\n");
    EXPECT_EQ(LetterDraft::Load(path, out), LetterDraft::LoadResult::kRefused);
    EXPECT_EQ(test::ReadBytes(path + ".bad"), "Quillnote letter 1\ncursor 9\ncell 0 garbage\n") << "nothing lost";
    EXPECT_EQ(LetterDraft::Load(path, out), LetterDraft::LoadResult::kNone);
}

TEST(LetterDraft, RestoresTheCellsOfTheModel)
{
    static InkBrush brush;
    LetterCells cells(&brush);
    // Restore needs no preview: only the width 560 is given, and empty cells come back without a
    // glyph.
    cells.BuildTables(560);
    const LetterDraft d = Sample();
    cells.Restore(d.cursor, d.cells);
    EXPECT_EQ(cells.Cursor(), 5);
    EXPECT_EQ(cells.Strokes(0), d.cells[0]);
    EXPECT_FALSE(cells.Glyph(0).isNull());
    EXPECT_TRUE(cells.Glyph(1).isNull()) << "a space";
    EXPECT_FALSE(cells.Glyph(3).isNull());
    EXPECT_TRUE(cells.Strokes(5).empty());
}

} // namespace
} // namespace qn
