#pragma once
// What a phone request can do on the desktop. The main window implements it
// with the writing canvas, the letter and the link session; the dispatcher
// only decodes and calls.
#include "letter/InkStroke.h"

class ILinkRequestSink {
public:
    virtual ~ILinkRequestSink() = default;

    // "penwork": the strokes replace the canvas's pending character (the
    // canvas ignores them unless it is in link mode).
    virtual void AddStrokes(const InkStrokeList& strokes) = 0;
    // "select": the canvas commits its pending character into the letter.
    virtual void CommitGlyph() = 0;
    // "commit" keys: the main window's key commands, without usage statistics.
    virtual void KeySpace() = 0;      // advance by one empty cell if the letter has room
    virtual void KeyLineBreak() = 0;  // start a new line if the letter has room
    virtual void KeyDelete() = 0;     // clear pending strokes, else delete the character before the cursor
    virtual void CopyAndSend() = 0;   // letter picture to the clipboard, paste, clear the full marker
    // "guest_status": the phone joined (true) or left (false).
    virtual void SetGuestOnline(bool online) = 0;
    // Every request taken from the queue proves the phone is present.
    virtual void RestartGuestIdleTimer() = 0;
};
