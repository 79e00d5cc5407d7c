#pragma once
// The editing rules of the letter, the same for the mouse and the phone: a
// character, a space or a line break goes in only while the letter has room;
// Delete first drops the character still being written, and only then the
// letter's last cell; the canvas's letter-full marker follows the letter after
// every edit and goes off when the letter has been sent, until the next edit.
// A written character is never lost: one that finds the letter full stays on
// the canvas until Delete or Clear makes room.
#include "letter/InkStroke.h"

namespace qn {

class LetterEditor {
public:
    // The letter as the rules see it.
    class Letter {
    public:
        virtual ~Letter() = default;
        virtual bool LetterFull() const = 0;
        // Some cell holds a character (spaces and line breaks alone are no writing).
        virtual bool HasWriting() const = 0;
        virtual void AddCharacter(const InkStrokeList& strokes) = 0;
        virtual void AddSpace() = 0;
        virtual void AddLineBreak() = 0;
        virtual void DeleteLast() = 0;
        virtual void ClearLetter() = 0;
        // Copy and paste the letter picture.
        virtual void SendLetter() = 0;
    };
    // The writing canvas as the rules see it.
    class Canvas {
    public:
        virtual ~Canvas() = default;
        // Drops the character being written; false when there was none.
        virtual bool DropPendingCharacter() = 0;
        virtual bool FullMarker() const = 0;
        virtual void SetFullMarker(bool full) = 0;
        // Copy-and-send found no character to send: says so instead of pasting a blank paper.
        virtual void SayLetterEmpty() = 0;
        // A character the full letter refused stays on the canvas, and says why,
        // until the letter has room; then it is committed after the usual pause.
        virtual void HoldRefusedCharacter() = 0;
        virtual bool HoldsRefusedCharacter() const = 0;
        virtual void ReleaseRefusedCharacter() = 0;
    };

    LetterEditor(Letter& letter, Canvas& canvas) : letter_(letter), canvas_(canvas) {}

    void Commit(const InkStrokeList& strokes);
    void Space();
    void LineBreak();
    void Delete();
    void Clear();
    void Send();
    // The whole letter was put back (undo, start-up): the marker follows it.
    void LetterReplaced() { UpdateFullMarker(); }

private:
    void UpdateFullMarker();

    Letter& letter_;
    Canvas& canvas_;
};

} // namespace qn
