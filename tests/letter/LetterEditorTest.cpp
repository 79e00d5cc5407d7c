// The letter-editing rules, one table for the mouse's keys and the phone's:
// what each edit does to the letter, the pending character and the full marker.
#include "letter/LetterEditor.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using qn::LetterEditor;

// Eight-cell rows, nine of them; the fake line break below relies on this.
constexpr int kCells = 72;

// A letter that counts cells and logs which operations ran.
struct FakeLetter : LetterEditor::Letter {
    // The fake letter's state is just the cursor; HasWriting is true after any cell, spaces
    // included.
    int cursor = 0;
    std::vector<std::string> log;
    bool LetterFull() const override { return cursor >= kCells; }
    bool HasWriting() const override { return cursor > 0; }
    void AddCharacter(const InkStrokeList&) override { log.push_back("add"), ++cursor; }
    void AddSpace() override { log.push_back("space"), ++cursor; }
    // Jumps to the next multiple of 8, clamped to 72: 5 gives 8, 0 gives 8, 65 gives (8 + 1) * 8 =
    // 72.
    void AddLineBreak() override { log.push_back("break"), cursor = std::min(kCells, (cursor / 8 + 1) * 8); }
    // Logged even at cursor 0, where the cursor stays 0; the table row for that case expects the
    // call.
    void DeleteLast() override { log.push_back("delete"), cursor = std::max(0, cursor - 1); }
    void ClearLetter() override { log.push_back("clear"), cursor = 0; }
    void SendLetter() override { log.push_back("send"); }
};

// pending stands for the character drawn on the canvas; DropPendingCharacter reports whether one
// was there and clears it.
struct FakeCanvas : LetterEditor::Canvas {
    bool pending = false;
    bool marker = false;
    int markerChanges = 0;
    bool DropPendingCharacter() override { return std::exchange(pending, false); }
    bool FullMarker() const override { return marker; }
    void SetFullMarker(bool full) override { marker = full, ++markerChanges; }
    bool held = false;
    int releases = 0;
    int saidEmpty = 0;
    void SayLetterEmpty() override { ++saidEmpty; }
    void HoldRefusedCharacter() override { held = true; }
    bool HoldsRefusedCharacter() const override { return held; }
    // Adds 1 only when a character was actually held, so releases counts real releases.
    void ReleaseRefusedCharacter() override { releases += std::exchange(held, false); }
};

enum class Edit { Commit, Space, LineBreak, Delete, Clear, Send };

// State before (cursor, pending, marker), the edit, the state after and the letter calls in order.
struct Row {
    const char* name;
    int cursor;
    bool pending;
    bool marker;
    Edit edit;
    int cursorAfter;
    bool pendingAfter;
    bool markerAfter;
    std::vector<std::string> letterOps;
};

class LetterEditorRules : public testing::TestWithParam<Row> {};

TEST_P(LetterEditorRules, Apply)
{
    const Row& row = GetParam();
    FakeLetter letter;
    FakeCanvas canvas;
    letter.cursor = row.cursor;
    canvas.pending = row.pending;
    canvas.marker = row.marker;
    // The editor is built after the state is set; rows such as SpaceOnAFullLetterDoesNothing show
    // it does not correct a marker that disagrees with a full letter.
    LetterEditor editor(letter, canvas);

    switch (row.edit) {
    case Edit::Commit: editor.Commit(InkStrokeList{{{1, 2, 0}}}); break;
    case Edit::Space: editor.Space(); break;
    case Edit::LineBreak: editor.LineBreak(); break;
    case Edit::Delete: editor.Delete(); break;
    case Edit::Clear: editor.Clear(); break;
    case Edit::Send: editor.Send(); break;
    }

    EXPECT_EQ(letter.cursor, row.cursorAfter);
    EXPECT_EQ(canvas.pending, row.pendingAfter);
    EXPECT_EQ(canvas.marker, row.markerAfter);
    EXPECT_EQ(letter.log, row.letterOps);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, LetterEditorRules, testing::Values(
    //   name                               cursor pending marker edit              after  pending marker  letter ops
    Row{"CommitAddsACharacter",              5,    false, false, Edit::Commit,     6,     false,  false,  {"add"}},
    Row{"CommitOfTheLastCellShowsFull",      71,   false, false, Edit::Commit,     72,    false,  true,   {"add"}},
    Row{"CommitOnAFullLetterIsKept",         72,   true,  false, Edit::Commit,     72,    true,   true,   {}},
    Row{"SpaceAdvances",                     5,    false, false, Edit::Space,      6,     false,  false,  {"space"}},
    Row{"SpaceIntoTheLastCellShowsFull",     71,   false, false, Edit::Space,      72,    false,  true,   {"space"}},
    Row{"SpaceOnAFullLetterDoesNothing",     72,   false, false, Edit::Space,      72,    false,  false,  {}},
    Row{"LineBreakGoesToTheNextRow",         5,    false, false, Edit::LineBreak,  8,     false,  false,  {"break"}},
    Row{"LineBreakOnTheLastRowShowsFull",    65,   false, false, Edit::LineBreak,  72,    false,  true,   {"break"}},
    Row{"LineBreakOnAFullLetterDoesNothing", 72,   false, true,  Edit::LineBreak,  72,    false,  true,   {}},
    Row{"DeleteDropsThePendingCharFirst",    72,   true,  true,  Edit::Delete,     72,    false,  true,   {}},
    Row{"DeleteWithoutPendingTakesTheLast",  72,   false, true,  Edit::Delete,     71,    false,  false,  {"delete"}},
    Row{"DeleteAtTheStartChangesNothing",    0,    false, false, Edit::Delete,     0,     false,  false,  {"delete"}},
    Row{"DeletingThePendingLeavesTheMarker", 72,   true,  false, Edit::Delete,     72,    false,  false,  {}},
    Row{"ClearEmptiesAndDropsTheMarker",     72,   false, true,  Edit::Clear,      0,     false,  false,  {"clear"}},
    Row{"SendKeepsTheLetterDropsTheMarker",  72,   false, true,  Edit::Send,       72,    false,  false,  {"send"}},
    Row{"SendKeepsThePendingCharacter",      3,    true,  false, Edit::Send,       3,     true,   false,  {"send"}}),
    [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });
// clang-format on

TEST(LetterEditor, ACharacterTheFullLetterRefusesWaitsOnTheCanvasForRoom)
{
    // The same story runs twice, making room once with Delete and once with Clear.
    for (const Edit makeRoom : {Edit::Delete, Edit::Clear}) {
        FakeLetter letter;
        FakeCanvas canvas;
        LetterEditor editor(letter, canvas);
        letter.cursor = kCells;
        canvas.pending = true;
        // A full letter refuses the commit: the canvas holds the character, keeps it pending and
        // the full marker is set.
        editor.Commit(InkStrokeList{{{1, 2, 0}}});
        EXPECT_TRUE(canvas.held);
        EXPECT_TRUE(canvas.pending) << "not thrown away";
        EXPECT_TRUE(canvas.marker);

        // Send and Space neither free a cell nor release the held character; only send reaches the
        // letter.
        editor.Send();  // the full letter goes out; the held character still has no room
        editor.Space();
        EXPECT_TRUE(canvas.held);
        EXPECT_TRUE(canvas.marker);
        EXPECT_EQ(letter.log, std::vector<std::string>{"send"});

        // Either edit frees a cell and releases the held character exactly once; with a held
        // character, Delete removes a letter cell rather than dropping the pending one.
        makeRoom == Edit::Delete ? editor.Delete() : editor.Clear();
        EXPECT_FALSE(canvas.held);
        EXPECT_EQ(canvas.releases, 1);
        EXPECT_TRUE(canvas.pending) << "Delete makes room instead of dropping it";
        EXPECT_FALSE(canvas.marker);
        EXPECT_LT(letter.cursor, kCells);
    }
}

// With cursor 0, HasWriting is false, so the editor only tells the canvas the letter is empty.
TEST(LetterEditor, SendingALetterWithoutCharactersSaysSoAndSendsNothing)
{
    FakeLetter letter;
    FakeCanvas canvas;
    LetterEditor editor(letter, canvas);
    editor.Send();
    EXPECT_TRUE(letter.log.empty());
    EXPECT_EQ(canvas.saidEmpty, 1);
}

TEST(LetterEditor, TheMarkerIsSetOnlyWhenItChanges)
{
    FakeLetter letter;
    FakeCanvas canvas;
    LetterEditor editor(letter, canvas);
    // Cursor goes 0 to 1 to 8, never full, so SetFullMarker is not called; the Space from 71 fills
    // cell 72 and calls it once.
    editor.Space();
    editor.LineBreak();
    EXPECT_EQ(canvas.markerChanges, 0);
    letter.cursor = 71;
    editor.Space();
    EXPECT_EQ(canvas.markerChanges, 1);
}

} // namespace
