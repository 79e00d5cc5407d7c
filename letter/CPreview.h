#pragma once
// The letter preview: the paper with the characters written so far, scaled to
// 280 x 365, with a blinking caret at the next free cell. It owns the letter
// model and takes the finished letter out of the program: copy to the
// clipboard, paste into the focused application, save as PNG. The output
// tools (copy, save, share) appear while the mouse is over the preview.
#include "letter/LetterCells.h"
#include "letter/LetterEditor.h"
#include "platform/ClipboardKeeper.h"
#include "platform/MessagePort.h"
#include "platform/PasteSender.h"

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace qn {

class CButtonEx;
class TransientNote;
class CLetterConfig;
class CShareIcon;
class CShareMenu;
class CUploadDialog;
class PictureUploader;

class CPreview : public QWidget, public LetterEditor::Letter {
    Q_OBJECT
public:
    static constexpr int kWidth = LetterCells::kPreviewWidth;    // 280
    static constexpr int kHeight = LetterCells::kPreviewHeight;  // 365
    static constexpr int kCopyId = 1011;
    static constexpr int kSaveId = 1012;
    static constexpr int kShareIconId = 175;
    static constexpr int kCopyPicture = 117;
    static constexpr int kSavePicture = 118;
    static constexpr int kSharePicture = 175;
    static constexpr int kLogoPicture = 159;

    // `config` gives the current paper (its `select`); the process-wide
    // settings when omitted.
    explicit CPreview(QWidget* parent = nullptr, CLetterConfig* config = nullptr);
    ~CPreview() override;

    // The letter model. Read freely; change it through the operations below,
    // which repaint and move the caret as each change asks.
    const LetterCells& Cells() const { return cells_; }
    int Cursor() const { return cells_.Cursor(); }

    void Add(const InkStrokeList& strokes);
    void Advance();
    void DeletePrevious();
    void LineBreak();
    void Clear();
    void Restore(int cursor, const std::vector<InkStrokeList>& cells);
    void ReRender();                                   // after an ink colour change
    void SetDirection(bool horizontal, bool force);
    void PaperChanged();                               // the settings' select changed
    void RecreateCaret();                              // destroy, create, place, show

    // Output. The letter picture is the paper's size (560 x 732) with the logo.
    QImage LetterPicture() const;
    QImage OpaqueLetterPicture() const;                // the same in RGB32, as it is copied and saved
    // Puts the letter picture on the clipboard and keeps it for after exit.
    bool CopyToClipboard();
    // The short confirmation shown over the preview.
    const TransientNote& Note() const { return *note_; }
    // Synthesises Ctrl+V into the window that has the keyboard focus.
    PasteSender::Result PasteToFocus();
    // The main window's Copy-and-send and the phone's "submit".
    PasteSender::Result CopyAndSend();
    // Writes the letter picture as PNG data whatever the name's extension;
    // false (logged) when it cannot be encoded or written.
    bool WritePng(const QString& path) const;

    // The tools' commands, with their usage events.
    void OnCopy();
    void OnSave();
    // The share command for a share target's command id (176..182): writes the
    // letter into the share folder, starts its upload and runs the upload dialog.
    void Share(int commandId);

    // The preview's numbered messages (share icon and share menu).
    MessagePort& Port() { return port_; }
    LRESULT OnMessage(std::uint32_t msg, WPARAM wParam, LPARAM lParam);
    // The main window's port, which receives the upload's messages.
    void SetNotifyPort(MessagePort* port) { notifyPort_ = port; }
    PictureUploader& Uploader() { return *uploader_; }
    // The upload dialog while it runs, else nullptr.
    CUploadDialog* UploadDialog() const { return uploadDialog_; }
    // Tests run the upload dialog their own way (the default: exec); the result 1 or 2.
    using UploadDialogRunner = std::function<int(CUploadDialog& dialog)>;
    void SetUploadDialogRunner(UploadDialogRunner runner) { uploadDialogRunner_ = std::move(runner); }

    // Hands the clipboard to quillnote-clipkeeper when it still holds our
    // letter. Called by the main window's shutdown; the destructor calls it too.
    ClipboardKeeper::Result KeepClipboardAfterExit();
    long ClipboardKeeperPid() const { return keeper_.KeeperPid(); }

    // The save dialog: returns the chosen path, or empty when cancelled.
    // Tests replace it; the default runs the file dialog.
    using SaveDialog = std::function<QString(QWidget* owner, const QString& defaultName)>;
    void SetSaveDialog(SaveDialog dialog);
    static QString DefaultFileName();                  // "Vantor_Quill_Note_<tick>.png"

    // State for tests and the share pipeline.
    bool ToolsShown() const { return toolsShown_; }
    bool ToolsVisible() const;
    CButtonEx* CopyButton() const { return copy_; }
    CButtonEx* SaveButton() const { return save_; }
    CShareIcon* ShareIcon() const { return share_; }
    CShareMenu* ShareMenu() const { return menu_; }
    QRect CaretRect() const { return caretRect_; }
    bool CaretOn() const { return caretShown_ && caretOn_; }

    // The letter as the editing rules change it.
    bool LetterFull() const override { return cells_.Full(); }
    bool HasWriting() const override;
    void AddCharacter(const InkStrokeList& strokes) override { Add(strokes); }
    void AddSpace() override { Advance(); }
    void AddLineBreak() override { LineBreak(); }
    void DeleteLast() override { DeletePrevious(); }
    void ClearLetter() override { Clear(); }
    void SendLetter() override { CopyAndSend(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

signals:
    // The letter's cells or cursor changed (not its direction, paper or colour).
    void LetterChanged();

private:
    void Apply(unsigned change);
    void ApplyEdit(unsigned change);  // Apply, and tell LetterChanged
    void PlaceCaret();
    void BlinkCaret();
    void HideTools();
    void ShowShareMenu();
    void OnShareIconLeave();
    const QImage& CurrentPaper() const;
    QSize CurrentPaperSize() const;   // the letter size when there is no picture
    void RecordKey(const wchar_t* key);

    CLetterConfig* config_;
    LetterCells cells_;
    QImage logo_;
    CButtonEx* copy_ = nullptr;
    CButtonEx* save_ = nullptr;
    CShareIcon* share_ = nullptr;
    CShareMenu* menu_ = nullptr;
    MessagePort port_;
    MessagePort* notifyPort_ = nullptr;
    std::unique_ptr<PictureUploader> uploader_;
    CUploadDialog* uploadDialog_ = nullptr;
    UploadDialogRunner uploadDialogRunner_;
    bool tracking_ = false;
    bool toolsShown_ = false;

    QRect caretRect_;
    bool caretShown_ = false;
    bool caretOn_ = false;
    QTimer caretTimer_;

    // The scaled letter as last painted; rebuilt when the letter or paper changes.
    QImage scaled_;
    qint64 scaledPaperKey_ = 0;

    ClipboardKeeper keeper_;
    SaveDialog saveDialog_;
    TransientNote* note_ = nullptr;
};

} // namespace qn
