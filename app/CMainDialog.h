#pragma once
// The program's only top-level window: the letter preview on the left, the
// writing canvas with its four key buttons on the right, the layout, colour,
// paper and clear controls and the two input-mode buttons along the bottom.
// It never takes the keyboard focus, so the application the user writes into
// keeps it. It places its children and turns their commands into calls.
#include "platform/MessageRegistry.h"
#include "ui/controls/CColorDialogEx.h"
#include "ui/controls/ColorRef.h"
#include "ui/controls/TitleDrag.h"

#include <QDialog>
#include <QImage>
#include <QRect>
#include <QTimer>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace qn {

class CButtonEx;
class CColorButton;
class CHelpLayer;
class CLetterConfig;
class CPaperPanel;
class CPreview;
class CStage;
class CStateIcon;
class CStateIconEx;
class LetterEditor;
class LetterDraft;
class LetterKeeper;
class LinkController;

class CMainDialog : public QDialog {
    Q_OBJECT
public:
    // Command ids of the buttons and state icons.
    enum Command {
        kHelp = 1001, kMinimize = 1002, kClose = 1003, kInkColor = 1004, kClear = 1005,
        kDelete = 1006, kSpace = 1007, kLineBreak = 1008, kCopyAndSend = 1009,
        kHorizontal = 112, kVertical = 113, kCloudInput = 114, kMouseInput = 115, kChoosePaper = 119,
    };

    static constexpr int kClearPicture = 161;
    static constexpr int kUndoClearPicture = 198;
    static constexpr int kUndoClearMs = 5000;

    static constexpr int kWidth = 671;
    static constexpr int kHeight = 479;
    static constexpr int kTitleHeight = 34;

    // `config` defaults to the process-wide settings.
    explicit CMainDialog(CLetterConfig* config = nullptr, QWidget* owner = nullptr);
    ~CMainDialog() override;

    MessagePort& Port() { return port_; }
    // The message handler (numbered messages from the children and other processes).
    LRESULT OnMessage(std::uint32_t msg, WPARAM wParam, LPARAM lParam);
    // Runs a button command as a click does.
    void OnCommand(int id);

    // Children, for tests.
    CButtonEx* Button(int id) const;
    CStateIcon* StateIcon(int id) const;
    CStage* Stage() const { return stage_; }
    CPreview* Preview() const { return preview_; }
    CHelpLayer* HelpLayer() const { return help_; }
    CPaperPanel* PaperPanel() const { return paperPanel_; }
    QRect TitleArea() const { return titleArea_; }
    COLORREF InkColor() const { return inkColor_; }
    // The cloud-input half of the window (phone link).
    LinkController* Link() const { return link_.get(); }

    // The 16 custom colours of the colour dialog: start white, live as long as the process.
    static CColorDialogEx::CustomColors& CustomColors();
    // Makes sure an ink colour outside the basic palette is among the custom
    // colours: it replaces the first white one, else the first one.
    static void RememberCustomColor(COLORREF color, CColorDialogEx::CustomColors& custom);

    // Tests replace the modal WeChat dialog (the default runs it); called with the text.
    using WeixinRunner = std::function<void(QWidget* owner, const std::string& text)>;
    void SetWeixinRunner(WeixinRunner runner) { runWeixin_ = std::move(runner); }

    // Tests replace the modal colour dialog.
    using ColorChooser = std::function<bool(QWidget* owner, COLORREF& color, bool useInitial,
                                            CColorDialogEx::CustomColors& custom)>;
    void SetColorChooser(ColorChooser chooser) { chooseColor_ = std::move(chooser); }

public slots:
    void done(int result) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateChildren();
    void PlaceChildren();
    void ApplySettings();
    void OnStateIconClick(int id);
    void ClearLetter();
    void UndoClear();
    void EndClearUndo();
    void OnDeleteKey();
    void OnSpaceKey();
    void OnLineBreakKey();
    void OnCopyAndSendKey();
    void ChooseInkColor();
    void SetLayout(bool horizontal);
    void OnPaperSelected(int index);
    void ShowPaperPanel();
    void HidePaperPanel();
    void StartLink();
    void StopLink();
    void Shutdown();
    QString PaperCaption() const;
    // Where shares upload: the endpoints file's hosts, else the in-process relay.
    std::pair<std::string, std::string> ShareHosts();

    CLetterConfig& config_;
    MessagePort port_;
    QImage titleIcon_;
    QImage titleBar_;
    QImage background_;
    QRect titleArea_;
    TitleDrag titleDrag_;
    COLORREF inkColor_ = 0;
    bool shutDown_ = false;
    bool firstPaintDone_ = false;
    bool cloudMode_ = false;

    std::array<CButtonEx*, 9> buttons_{}; // ids 1001..1009
    CColorButton* colorButton_ = nullptr;
    CStateIcon* horizontal_ = nullptr;
    CStateIcon* vertical_ = nullptr;
    CStateIcon* choosePaper_ = nullptr;
    CStateIconEx* cloudInput_ = nullptr;
    CStateIconEx* mouseInput_ = nullptr;
    CStage* stage_ = nullptr;
    CPreview* preview_ = nullptr;
    CHelpLayer* help_ = nullptr;
    CPaperPanel* paperPanel_ = nullptr;
    ColorChooser chooseColor_;
    std::unique_ptr<LetterEditor> editor_;
    WeixinRunner runWeixin_;
    std::unique_ptr<LinkController> link_;
    LetterKeeper* letterKeeper_ = nullptr;  // child of the preview
    std::unique_ptr<LetterDraft> clearedLetter_;  // what Clear took, while it can be undone
    QTimer undoClearTimer_;
    bool undoing_ = false;
};

} // namespace qn
