#pragma once
// Keeps the letter in progress on disk: after every change of the preview's
// cells or the canvas's pending character it saves a LetterDraft (once per
// turn of the event loop), and at start it puts the saved letter back.
#include <QObject>
#include <string>

namespace qn {

class CPreview;
class LetterDraft;
class CStage;

class LetterKeeper : public QObject {
public:
    LetterKeeper(CPreview* preview, CStage* stage, std::string path);

    // Puts the saved letter back; true when there was one.
    bool Restore();
    // Saves now (a pending save is done at once).
    void SaveNow();
    // The letter and the canvas's character as they are now.
    LetterDraft Capture() const;
    const std::string& Path() const { return path_; }

private:
    void ScheduleSave();

    CPreview* preview_;
    CStage* stage_;
    std::string path_;
    bool scheduled_ = false;
    bool restoring_ = false;
};

} // namespace qn
