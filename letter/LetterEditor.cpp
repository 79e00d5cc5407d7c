#include "letter/LetterEditor.h"

namespace qn {

void LetterEditor::Commit(const InkStrokeList& strokes)
{
    if (!letter_.LetterFull())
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
    if (canvas_.DropPendingCharacter())
        return;
    letter_.DeleteLast();
    UpdateFullMarker();
}

void LetterEditor::Clear()
{
    letter_.ClearLetter();
    canvas_.SetFullMarker(false);
}

void LetterEditor::Send()
{
    letter_.SendLetter();
    canvas_.SetFullMarker(false);
}

void LetterEditor::UpdateFullMarker()
{
    const bool full = letter_.LetterFull();
    if (full != canvas_.FullMarker())
        canvas_.SetFullMarker(full);
}

} // namespace qn
