/*
 * Builds and runs the program's main window: the constructor creates the children, wires the
 * editor and link controller to them, places them at fixed pixel positions and applies the stored
 * settings. A shared MessagePort routes the children's numbered messages to OnMessage, which
 * offers each to the link controller first. Clicks come in through OnCommand and OnStateIconClick
 * and become calls on the editor, preview, stage, paper panel or config, and each changed setting
 * is saved at once. A disabled paper icon marks the paper panel as open. Every way out goes
 * through done, whose one-time Shutdown saves position and letter.
 */
#include "app/CMainDialog.h"

#include "host/ReportWork.h"
#include "host/Log.h"
#include "letter/CPreview.h"
#include "letter/CStage.h"
#include "letter/InkBrush.h"
#include "letter/LetterDraft.h"
#include "letter/LetterEditor.h"
#include "letter/LetterKeeper.h"
#include "ui/controls/CStateIcon.h"
#include "ui/controls/PictureStrip.h"
#include "link/CStateIconEx.h"
#include "link/LinkController.h"
#include "platform/FocusReturn.h"
#include "link/LinkEndpoints.h"
#include "link/ScanDialogLink.h"
#include "paper/CLetterConfig.h"
#include "paper/LoadPngResource.h"
#include "paper/ui/CPaperPanel.h"
#include "share/CUploadDialog.h"
#include "share/CWeixinDialog.h"
#include "share/PictureUploader.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CColorButton.h"
#include "ui/controls/CHelpLayer.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <cstdio>

namespace qn {
namespace {

const QString kTitle = QStringLiteral("凡拓输入法 墨笺");

constexpr int kBackgroundPicture = 160;
constexpr int kTitleBarPicture = 110;
constexpr int kTitleIconPicture = 106;
constexpr int kWindowIconPicture = 111;

constexpr COLORREF kBorderColor = 0x00B8B6B4;
constexpr COLORREF kSeparatorColor = 0x00EFEFEF;
constexpr COLORREF kKeyRuleColor = 0x0085A2BF;
constexpr COLORREF kCaptionColor = 0x00E58E22;
constexpr COLORREF kTitleBarFill = 0x00F3F7FA; // the title-bar picture's ground, behind its buttons
constexpr COLORREF kWhite = 0x00FFFFFF;

struct ButtonSpec {
    int id;
    int picture;
    const char16_t* tooltip;
};
// Attach order of the window's buttons.
constexpr ButtonSpec kButtons[] = {
    {CMainDialog::kHelp, 165, u"帮助"},
    {CMainDialog::kMinimize, 107, u"最小化"},
    {CMainDialog::kClose, 103, u"关闭"},
    {CMainDialog::kDelete, 104, u"删除"},
    {CMainDialog::kSpace, 108, u"空格"},
    {CMainDialog::kLineBreak, 105, u"换行"},
    {CMainDialog::kCopyAndSend, 109, u"复制并发送到光标处"},
    {CMainDialog::kInkColor, 116, u"字体颜色"},
    {CMainDialog::kClear, 161, u"清空"},
};

QString Text(const char16_t* s) { return QString::fromUtf16(s); }

// True only for 0, 64, 128, 192 and 255. For example, 0x00FF8000 (blue 255, green 128, red 0)
// counts as basic in all three components, while 0x00FF8001 does not, because red is 1.
bool IsBasicComponent(int c) { return c == 0 || c == 64 || c == 128 || c == 192 || c == 255; }

// This is the default for UM_SHOW_WEIXIN when no runner is set. FocusReturn is declared after the
// dialog, so it is destroyed first, right after exec returns.
void RunWeixinDialog(QWidget* owner, const std::string& text)
{
    CWeixinDialog dialog(owner, text);
    FocusReturn focus;  // the dialog takes the focus; the user's application gets it back
    dialog.exec();
}

} // namespace

// The order of steps matters. The editor needs the preview and stage from CreateChildren, and the
// link controller needs the editor and both input icons. PlaceChildren fixes the size that
// ApplySettings centres by, and ApplySettings already calls into link_. The port lambda passes
// every message to OnMessage.
CMainDialog::CMainDialog(CLetterConfig* config, QWidget* owner)
    : QDialog(owner), config_(config ? *config : LetterConfig()),
      port_([this](std::uint32_t m, WPARAM w, LPARAM l) { return OnMessage(m, w, l); })
{
    // A tool window that stays on top and never takes the keyboard focus.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus | Qt::WindowMinimizeButtonHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_AlwaysShowToolTips); // the window is never active
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);

    // The icon is set only when the picture loads and is not empty; otherwise no icon is set here.
    QImage icon;
    if (LoadPngResource(icon, kWindowIconPicture) && !icon.isNull())
        setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    setWindowTitle(kTitle);

    // These three loads are unchecked; a failed load leaves the image null, which paintEvent
    // checks for the background.
    LoadPngResource(titleIcon_, kTitleIconPicture);
    LoadPngResource(titleBar_, kTitleBarPicture);
    LoadPngResource(background_, kBackgroundPicture);

    CreateChildren();
    editor_ = std::make_unique<LetterEditor>(*preview_, *stage_);
    link_ = std::make_unique<LinkController>(
        LinkController::Parts{this, &port_, stage_, editor_.get(), cloudInput_, mouseInput_},
        std::make_unique<LinkEndpoints>(config_), std::make_unique<ScanDialogLink>(this, &port_));
    PlaceChildren();
    ApplySettings();
    preview_->SetNotifyPort(&port_);
    // A function rather than fixed values is handed over, so the hosts come from ShareHosts each
    // time the uploader calls it.
    preview_->Uploader().SetHosts([this] {
        const auto [upload, share] = ShareHosts();
        return PictureUploader::Hosts{upload, share};
    });
    // The letter of the last run comes back, whatever ended that run.
    letterKeeper_ = new LetterKeeper(preview_, stage_, config_.DataFolder() + "/letter.draft");
    // On a successful restore the editor is told its letter was replaced, so its state follows the
    // restored cells.
    if (letterKeeper_->Restore())
        editor_->LetterReplaced();
    // Any edit after a Clear ends the chance to undo it.
    connect(preview_, &CPreview::LetterChanged, this, [this] {
        // ClearLetter sets clearedLetter_ only after clearing, so a change raised by the clear
        // itself cannot end the undo at once. undoing_ marks the changes made by UndoClear's own
        // restore.
        if (clearedLetter_ && !undoing_)
            EndClearUndo();
    });
    // The timer is single shot: the undo offer runs out once, kUndoClearMs after the clear, unless
    // EndClearUndo stops it earlier.
    undoClearTimer_.setSingleShot(true);
    connect(&undoClearTimer_, &QTimer::timeout, this, &CMainDialog::EndClearUndo);
}

CMainDialog::~CMainDialog() = default;

CColorDialogEx::CustomColors& CMainDialog::CustomColors()
{
    // The colours are built once per process on the first call, with every slot white. Because the
    // same object is returned each time, changes made in the dialog carry over to its next run.
    static CColorDialogEx::CustomColors colors = [] {
        CColorDialogEx::CustomColors c;
        c.fill(kWhite);
        return c;
    }();
    return colors;
}

void CMainDialog::CreateChildren()
{
    // These geometries are provisional; PlaceChildren moves the stage and preview to their final
    // place.
    stage_ = new CStage(&port_, this);
    stage_->setGeometry(0, 0, CStage::kSize, CStage::kSize);
    preview_ = new CPreview(this, &config_);
    preview_->setGeometry(0, 0, CPreview::kWidth, CPreview::kHeight);
    help_ = new CHelpLayer(this);
    help_->move(1, kTitleHeight - 1);
    paperPanel_ = new CPaperPanel(this, &port_, &config_);

    // Buttons are created in kButtons order. Ids 1001..1009 index buttons_ from 0, so kClear
    // (1005) lands in slot 4. The ink-colour entry is also kept in colorButton_, and every click
    // reaches OnCommand with the button's id.
    for (const ButtonSpec& entry : kButtons) {
        CButtonEx* button = entry.id == kInkColor ? colorButton_ = new CColorButton(this, entry.id)
                                                 : new CButtonEx(this, entry.id);
        button->SetImage(entry.picture);
        button->SetTooltip(Text(entry.tooltip));
        // The three title buttons sit on the title picture, so they take its fill as background.
        const bool onTitle = entry.id == kHelp || entry.id == kMinimize || entry.id == kClose;
        button->SetBackgroundColor(onTitle ? kTitleBarFill : kWhite);
        connect(button, &CButtonEx::clickedId, this, &CMainDialog::OnCommand);
        buttons_[entry.id - kHelp] = button;
    }

    // Sets the picture and a white background and returns the icon, so creation and set-up fit in
    // one expression; a null tooltip leaves the icon without one.
    auto makeIcon = [this](CStateIcon* icon, int picture, const char16_t* tooltip) {
        icon->SetPicture(picture);
        icon->SetBackgroundColor(kWhite);
        if (tooltip)
            icon->SetTooltip(Text(tooltip));
        return icon;
    };
    horizontal_ = makeIcon(new CStateIcon(this, kHorizontal, &port_), 112, u"水平布局");
    vertical_ = makeIcon(new CStateIcon(this, kVertical, &port_), 113, u"垂直布局");
    choosePaper_ = makeIcon(new CStateIcon(this, kChoosePaper, &port_), 119, u"选择信纸");
    choosePaper_->SetTextColor(kCaptionColor);
    // Its Enter and Leave events go through eventFilter, which opens and closes the paper panel.
    choosePaper_->installEventFilter(this);   // hovering it shows the paper panel
    // makeIcon returns a CStateIcon*, which is cast back to the CStateIconEx* it was created as.
    cloudInput_ = static_cast<CStateIconEx*>(
        makeIcon(new CStateIconEx(this, kCloudInput, &port_), LinkController::kCloudOffPicture, nullptr));
    mouseInput_ = static_cast<CStateIconEx*>(
        makeIcon(new CStateIconEx(this, kMouseInput, &port_), LinkController::kMouseOnPicture, nullptr));
}

void CMainDialog::PlaceChildren()
{
    // The fixed size is set before any position is computed from it.
    resize(kWidth, kHeight);
    setFixedSize(kWidth, kHeight);
    const int right = kWidth;
    const int bottom = kHeight;
    titleArea_ = QRect(0, 0, right, TitleBarHeight(titleBar_));

    auto* close = Button(kClose);
    // The title buttons run right to left: close sits 5 pixels from the right edge, then minimize
    // and help each sit 1 pixel left of the one before, all 4 pixels from the top.
    close->move(right - close->width() - 5, 4);
    auto* minimize = Button(kMinimize);
    minimize->move(close->x() - 1 - minimize->width(), 4);
    auto* helpButton = Button(kHelp);
    helpButton->move(minimize->x() - 1 - helpButton->width(), 4);

    colorButton_->move(121, bottom - colorButton_->height() - 19);
    auto* clear = Button(kClear);
    clear->move(268, bottom - clear->height() - 19);

    // Key buttons from right to left, starting with Copy-and-send.
    auto* send = Button(kCopyAndSend);
    // Copy-and-send anchors the key row 30 pixels from the right and 89 from the bottom. The other
    // keys follow leftwards at its height with 1-pixel gaps, where paintEvent draws the rules.
    send->move(right - send->width() - 30, bottom - send->height() - 89);
    QWidget* next = send;
    for (int id : {kLineBreak, kSpace, kDelete}) {
        auto* key = Button(id);
        key->move(next->x() - 1 - key->width(), send->y());
        next = key;
    }

    horizontal_->move(32, bottom - horizontal_->height() - 16);
    // Vertical starts 5 pixels after Horizontal ends (32 + width + 5).
    vertical_->move(horizontal_->width() + 37, horizontal_->y());
    choosePaper_->move(164, bottom - choosePaper_->height() - 19);
    mouseInput_->move(right - mouseInput_->width() - 30, bottom - mouseInput_->height() - 22);
    // Cloud input sits flush against the left of mouse input, with no gap.
    cloudInput_->move(mouseInput_->x() - cloudInput_->width(), mouseInput_->y());

    // The stage's left edge is 333 pixels in from the right, which is x 338 in a 671-wide window.
    preview_->move(34, 51);
    stage_->move(right - 333, 51);
}

void CMainDialog::ApplySettings()
{
    // A nonzero layout means horizontal; the direction is reset only when the preview's cells
    // disagree with it.
    const bool horizontal = config_.layout != 0;
    if (horizontal != preview_->Cells().Horizontal())
        preview_->SetDirection(horizontal, true);
    // The icon of the current layout is disabled, so only the other one can be clicked.
    horizontal_->SetDisabled(horizontal);
    vertical_->SetDisabled(!horizontal);

    paperPanel_->SetSelected(config_.select);
    preview_->PaperChanged();
    choosePaper_->SetText(PaperCaption());

    // The stored int becomes the ink for the button, the brush singleton and the link, the same
    // targets that ChooseInkColor updates.
    inkColor_ = static_cast<COLORREF>(config_.color);
    colorButton_->SetColor(inkColor_);
    InkBrush::Instance().SetColor(inkColor_);
    link_->SetInkColor(inkColor_);

    // A stored position counts only while it lies on a screen; otherwise centred.
    const QPoint stored(config_.x, config_.y);
    // screenAt checks only the stored top-left corner. Otherwise the window is centred on the
    // primary screen's work area: a 1920×1040 area at the origin gives (624, 280).
    if (config_.x != CLetterConfig::kNoPosition && config_.y != CLetterConfig::kNoPosition &&
        QGuiApplication::screenAt(stored)) {
        move(stored);
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    // Cloud input is off at start: the mouse-input button shows the current mode.
    mouseInput_->SetDisabled(!link_->CloudMode());

    // A help value of 0 shows the help layer once, then 1 is saved so later starts skip it.
    if (config_.help == 0) {
        help_->Show();
        config_.help = 1;
        config_.Save();
    }
}

CButtonEx* CMainDialog::Button(int id) const
{
    // Only ids 1001..1009 map to buttons_; any other id, state icons included, gives null.
    if (id < kHelp || id > kCopyAndSend)
        return nullptr;
    return buttons_[id - kHelp];
}

CStateIcon* CMainDialog::StateIcon(int id) const
{
    switch (id) {
    case kHorizontal: return horizontal_;
    case kVertical: return vertical_;
    case kChoosePaper: return choosePaper_;
    case kCloudInput: return cloudInput_;
    case kMouseInput: return mouseInput_;
    default: return nullptr;
    }
}

QString CMainDialog::PaperCaption() const
{
    const PaperInfo* paper = config_.CurrentPaper();
    // With no current paper, only the two trailing spaces remain.
    return (paper ? paper->name : QString()) + QStringLiteral("  ");
}

// ---- messages and commands --------------------------------------------------

LRESULT CMainDialog::OnMessage(std::uint32_t msg, WPARAM wParam, LPARAM lParam)
{
    // A message the link controller handles goes no further.
    if (link_ && link_->OnMessage(msg, wParam, lParam))
        return 0;
    switch (msg) {
    case UM_STATEICON_CLICK:
        OnStateIconClick(WParamOf(UM_STATEICON_CLICK, wParam));
        break;
    case UM_GLYPH_COMMIT:
        editor_->Commit(WParamOf(UM_GLYPH_COMMIT, wParam));
        break;
    case WM_PAPER_SELECTED:
        OnPaperSelected(WParamOf(WM_PAPER_SELECTED, wParam));
        break;
    case WM_PAPER_PANEL_LEAVE:
        // The panel stays open if the pointer left it for the icon itself.
        if (choosePaper_->Disabled() &&
            !choosePaper_->geometry().contains(mapFromGlobal(QCursor::pos())))
            HidePaperPanel();
        break;
    case UM_UPLOAD_FINISHED:
        // Only an upload dialog that is still open is ended, with kFinished as its result.
        if (CUploadDialog* dialog = preview_->UploadDialog())
            dialog->done(CUploadDialog::kFinished);
        break;
    case UM_SHOW_WEIXIN:
        (runWeixin_ ? runWeixin_ : RunWeixinDialog)(this, WParamOf(UM_SHOW_WEIXIN, wParam));
        break;
    case UM_QUIT_INSTANCE:
        // The scan dialog ends before done(1) runs Shutdown and ends the main window's modal run.
        link_->EndScanDialog();
        done(1);
        break;
    default:
        break;
    }
    return 0;
}

void CMainDialog::OnCommand(int id)
{
    switch (id) {
    case kHelp:
        if (!help_->isVisible())
            help_->Show();
        break;
    case kMinimize:
        showMinimized();
        break;
    case kClose:
        done(1);
        break;
    case kInkColor:
        ChooseInkColor();
        break;
    case kClear:
        // The same button undoes while a cleared letter is kept, and clears otherwise.
        if (clearedLetter_)
            UndoClear();
        else
            ClearLetter();
        break;
    case kDelete:
        OnDeleteKey();
        break;
    case kSpace:
        OnSpaceKey();
        break;
    case kLineBreak:
        OnLineBreakKey();
        break;
    case kCopyAndSend:
        OnCopyAndSendKey();
        break;
    default:
        break;
    }
}

void CMainDialog::OnStateIconClick(int id)
{
    switch (id) {
    case kHorizontal:
        // Clicking the layout already in force changes nothing.
        if (!preview_->Cells().Horizontal())
            SetLayout(true);
        break;
    case kVertical:
        if (preview_->Cells().Horizontal())
            SetLayout(false);
        break;
    case kCloudInput:
        StartLink();
        break;
    case kMouseInput:
        StopLink();
        break;
    case kChoosePaper:
        ShowPaperPanel();
        break;
    default:
        break;
    }
}

void CMainDialog::SetLayout(bool horizontal)
{
    preview_->SetDirection(horizontal, false);
    horizontal_->SetDisabled(horizontal);
    vertical_->SetDisabled(!horizontal);
    // Stored as 1 or 0, which ApplySettings reads back as nonzero for horizontal.
    config_.layout = horizontal ? 1 : 0;
    config_.Save();
    update();
    RecordEvent({{L"Status", L"Layout"}, {L"Hori", horizontal ? L"True" : L"False"}});
}

// After a Clear the button offers "撤销" for a few seconds.
void CMainDialog::ClearLetter()
{
    auto before = std::make_unique<LetterDraft>(letterKeeper_->Capture());
    editor_->Clear();
    // A capture whose cursor is 0 gets no undo offer, and the button stays as it is.
    if (before->cursor == 0)
        return;
    clearedLetter_ = std::move(before);
    Button(kClear)->SetImage(kUndoClearPicture);
    Button(kClear)->SetTooltip(QStringLiteral("撤销清空"));
    // With kUndoClearMs at 5000 the note says 5 seconds; the note and the timer share the
    // constant.
    stage_->ShowNote(QStringLiteral("信笺已清空；%1 秒内点“撤销”可以找回").arg(kUndoClearMs / 1000));
    undoClearTimer_.start(kUndoClearMs);
}

void CMainDialog::UndoClear()
{
    // Moving the draft out leaves clearedLetter_ null during the restore, so the button's next
    // click clears again.
    const std::unique_ptr<LetterDraft> letter = std::move(clearedLetter_);
    undoing_ = true;
    preview_->Restore(letter->cursor, letter->cells);
    undoing_ = false;
    editor_->LetterReplaced();
    EndClearUndo();
    stage_->ShowNote(QStringLiteral("信笺已找回"));
}

void CMainDialog::EndClearUndo()
{
    // This runs from the timer, from the first edit after a clear, and from UndoClear; a later
    // call finds nothing kept and just resets the button.
    undoClearTimer_.stop();
    clearedLetter_.reset();
    Button(kClear)->SetImage(kClearPicture);
    Button(kClear)->SetTooltip(QStringLiteral("清空"));
}

void CMainDialog::OnDeleteKey()
{
    editor_->Delete();
    RecordEvent({{L"Status", L"KeyPress"}, {L"Key", L"Delete"}});
}

void CMainDialog::OnSpaceKey()
{
    editor_->Space();
    RecordEvent({{L"Status", L"KeyPress"}, {L"Key", L"Space"}});
}

void CMainDialog::OnLineBreakKey()
{
    editor_->LineBreak();
    RecordEvent({{L"Status", L"KeyPress"}, {L"Key", L"Enter"}});
}

void CMainDialog::OnCopyAndSendKey()
{
    editor_->Send();
    RecordEvent({{L"Status", L"KeyPress"}, {L"Key", L"Submit"}});
}

void CMainDialog::RememberCustomColor(COLORREF color, CColorDialogEx::CustomColors& custom)
{
    // Basic colours are skipped, white among them, so white never takes a slot. A colour already
    // present is not added twice. Otherwise the first white slot takes it, and if none is left,
    // slot 0 is overwritten.
    if (IsBasicComponent(ColorRefRed(color)) && IsBasicComponent(ColorRefGreen(color)) &&
        IsBasicComponent(ColorRefBlue(color)))
        return;
    for (COLORREF c : custom) {
        if (c == color)
            return;
    }
    for (COLORREF& c : custom) {
        if (c == kWhite) {
            c = color;
            return;
        }
    }
    custom[0] = color;
}

void CMainDialog::ChooseInkColor()
{
    auto& custom = CustomColors();
    // The current ink is added before the dialog opens, so it appears among the custom colours.
    RememberCustomColor(inkColor_, custom);
    COLORREF chosen = inkColor_;
    // An ink of 0 opens the dialog without an initial colour.
    const bool useInitial = inkColor_ != 0;
    bool accepted = false;
    {
        // FocusReturn lives only in this block, so focus returns as soon as the dialog does,
        // before any result is applied.
        FocusReturn focus;  // the dialog takes the focus; the user's application gets it back
        accepted = chooseColor_ ? chooseColor_(this, chosen, useInitial, custom)
                                : CColorDialogEx::Run(this, chosen, useInitial, custom);
    }
    if (accepted) {
        inkColor_ = chosen;
        colorButton_->SetColor(inkColor_);
        InkBrush::Instance().SetColor(inkColor_);
        link_->SetInkColor(inkColor_);
        stage_->update();
        preview_->ReRender();
        config_.color = static_cast<int>(inkColor_);
        config_.Save();
        update();
    }
    // The dialog took the focus for a while: the caret is made anew in every case.
    preview_->SetDirection(config_.layout != 0, true);
    preview_->RecreateCaret();
}

void CMainDialog::OnPaperSelected(int index)
{
    // Saved first, so PaperCaption and the recorded name read the new selection through config_.
    config_.select = index;
    config_.Save();
    paperPanel_->SetSelected(index);
    // The panel hid itself for an import: the icon is usable again.
    if (!paperPanel_->isVisible())
        choosePaper_->SetDisabled(false);
    preview_->PaperChanged();
    choosePaper_->SetText(PaperCaption());
    const PaperInfo* paper = config_.CurrentPaper();
    RecordEvent({{L"Status", L"PaperStat"}, {L"Name", paper ? paper->name.toStdWString() : std::wstring()}});
}

void CMainDialog::ShowPaperPanel()
{
    // Beside the icon, inside the work area of the screen the icon is on.
    const QRect icon(choosePaper_->mapToGlobal(QPoint(0, 0)), choosePaper_->size());
    QScreen* screen = QGuiApplication::screenAt(icon.center());
    if (!screen)
        screen = this->screen();
    paperPanel_->move(CPaperPanel::Placement(icon, screen->availableGeometry(), paperPanel_->size()));
    paperPanel_->show();
    paperPanel_->raise();
    // Disabling the icon marks the panel open; the hide paths check and clear this mark.
    if (!choosePaper_->Disabled())
        choosePaper_->SetDisabled(true);
}

void CMainDialog::HidePaperPanel()
{
    paperPanel_->HidePanel();
    choosePaper_->SetDisabled(false);
}

bool CMainDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Hovering opens the panel. No event is consumed: each one goes on to QDialog.
    if (watched == choosePaper_ && event->type() == QEvent::Enter)
        ShowPaperPanel();
    // A quick move can leave the icon for a point outside the window without
    // any move over the window itself: the panel goes unless the pointer is on it.
    if (watched == choosePaper_ && event->type() == QEvent::Leave) {
        // The zero delay reads the pointer after Leave is handled. If the pointer is over the main
        // window, mouseMoveEvent hides the panel instead.
        QTimer::singleShot(0, this, [this] {
            const QPoint at = QCursor::pos();
            if (choosePaper_->Disabled() && !paperPanel_->frameGeometry().contains(at) &&
                !geometry().contains(at))
                HidePaperPanel();
        });
    }
    return QDialog::eventFilter(watched, event);
}

std::pair<std::string, std::string> CMainDialog::ShareHosts()
{
    std::string upload = config_.UploadHost();
    std::string share = config_.ShareHost();
    // The local host is looked up only when a host is missing, and it fills just the empty ones.
    if (upload.empty() || share.empty()) {
        const std::string local = link_->Endpoints().LocalServiceHost();
        if (upload.empty())
            upload = local;
        if (share.empty())
            share = local;
    }
    return {upload, share};
}

void CMainDialog::StartLink() { link_->StartLink(); }
void CMainDialog::StopLink() { link_->StopLink(); }

// ---- painting and dragging --------------------------------------------------

void CMainDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect client = rect();
    const int bottom = client.height();
    // The whole client area is painted, as WA_OpaquePaintEvent requires. The border is shrunk by
    // one pixel so its right and bottom edges fall inside.
    p.fillRect(client, Qt::white);
    p.setPen(ToQColor(kBorderColor));
    p.drawRect(client.adjusted(0, 0, -1, -1));

    // The preview's shadow frame.
    if (!background_.isNull()) {
        // The corners (30,48) and (318,429) give a 289×382 rectangle; PictureRect picks the
        // matching part of the picture.
        const QRect frame(QPoint(30, 48), QPoint(318, 429));
        p.drawImage(frame.topLeft(), background_, PictureRect(background_, frame));
    }

    // A 1×21 separator, running from 40 to 20 pixels above the bottom.
    p.fillRect(QRect(106, bottom - 40, 1, 21), ToQColor(kSeparatorColor));

    // Rules around the key buttons under the canvas.
    const QRect del = Button(kDelete)->geometry();
    const QRect send = Button(kCopyAndSend)->geometry();
    const QColor rule = ToQColor(kKeyRuleColor);
    // The rules are one left of Delete, one right of each key and one under the row. With Delete
    // at x 300 and Copy-and-send ending at 600, the bottom rule spans 299 to 600, joining both
    // outer rules.
    p.fillRect(QRect(del.x() - 1, del.y(), 1, del.height()), rule);
    for (int id : {kDelete, kSpace, kLineBreak, kCopyAndSend}) {
        const QRect r = Button(id)->geometry();
        p.fillRect(QRect(r.x() + r.width(), r.y(), 1, r.height()), rule);
    }
    p.fillRect(QRect(del.x() - 1, del.y() + del.height(), send.x() + send.width() - del.x() + 2, 1), rule);

    DrawTitleBar(p, titleArea_, titleBar_, titleIcon_, kTitle);

    // The start-up benchmark measures the time to this first paint.
    if (!firstPaintDone_) {
        firstPaintDone_ = true;
        // With QN_STARTUP_PROBE set, the first paint prints a line, then done(1) runs from the
        // event loop rather than inside the paint.
        if (qEnvironmentVariableIsSet("QN_STARTUP_PROBE")) {
            std::fputs("painted\n", stdout);
            std::fflush(stdout);
            QTimer::singleShot(0, this, [this] { done(1); });
        }
    }
}

void CMainDialog::mousePressEvent(QMouseEvent* event)
{
    titleDrag_.Press(*this, *event, titleArea_);
}

void CMainDialog::mouseMoveEvent(QMouseEvent* event)
{
    // A move that the drag consumes stops here; any other move over the window closes an open
    // paper panel.
    if (titleDrag_.Move(*this, *event))
        return;
    if (choosePaper_->Disabled())
        HidePaperPanel();
}

void CMainDialog::mouseReleaseEvent(QMouseEvent* event)
{
    titleDrag_.Release(*event);
}

void CMainDialog::closeEvent(QCloseEvent* event)
{
    // Every close becomes done(1), so it takes the Shutdown path and ends the modal run with 1.
    event->ignore();
    done(1);
}

// ---- shutdown -----------------------------------------------------------------

void CMainDialog::done(int result)
{
    // Shutdown runs while the window and its children still exist.
    Shutdown();
    QDialog::done(result);
}

void CMainDialog::Shutdown()
{
    // done can be reached several times (close button, quit message, probe, closeEvent); only the
    // first call saves.
    if (shutDown_)
        return;
    shutDown_ = true;
    // This corner is where ApplySettings moves the window on the next start.
    const QPoint corner = pos();
    config_.x = corner.x();
    config_.y = corner.y();
    config_.Save();
    letterKeeper_->SaveNow();
    link_->OnWindowDestroy();
    preview_->KeepClipboardAfterExit();
}

} // namespace qn
