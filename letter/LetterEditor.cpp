/*
 * Applies the letter's editing rules through the Letter and Canvas interfaces and holds no state
 * of its own. Each edit acts on the letter or the canvas. UpdateFullMarker then turns the marker
 * on while the letter is full or a refused character is held.
 */
#include "letter/LetterEditor.h"

namespace qn {

void LetterEditor::Commit(const InkStrokeList& strokes)
{
    if (letter_.LetterFull())
        canvas_.HoldRefusedCharacter();
    else
        letter_.AddCharacter(strokes);
    UpdateFullMarker();
}

void LetterEditor::Space()
{
    if (letter_.LetterFull())
        return;
    letter_.AddSpace();
    UpdateFullMarker();
}

void LetterEditor::LineBreak()
{
    if (letter_.LetterFull())
        return;
    letter_.AddLineBreak();
    UpdateFullMarker();
}

void LetterEditor::Delete()
{
    if (canvas_.HoldsRefusedCharacter()) {
        // The held character takes the cell that Delete frees.
        letter_.DeleteLast();
        // Deleting may still leave the letter full, so the held character is released only once a
        // cell is actually free.
        if (!letter_.LetterFull())
            canvas_.ReleaseRefusedCharacter();
        UpdateFullMarker();
        return;
    }
    if (canvas_.DropPendingCharacter())
        return;
    letter_.DeleteLast();
    UpdateFullMarker();
}

void LetterEditor::Clear()
{
    letter_.ClearLetter();
    canvas_.ReleaseRefusedCharacter();
    // Clearing empties the letter and releases any held character, so the marker goes off without
    // a check.
    canvas_.SetFullMarker(false);
}

void LetterEditor::Send()
{
    if (letter_.HasWriting())
        letter_.SendLetter();
    else
        canvas_.SayLetterEmpty();
    // A held character keeps the marker: the letter has no room for it yet.
    if (!canvas_.HoldsRefusedCharacter())
        canvas_.SetFullMarker(false);
}

void LetterEditor::UpdateFullMarker()
{
    const bool full = letter_.LetterFull() || canvas_.HoldsRefusedCharacter();
    if (full != canvas_.FullMarker())
        canvas_.SetFullMarker(full);
}

} // namespace qn
