#include "letter/CPreview.h"
#include "ui/controls/TransientNote.h"

#include "host/CConfigureInst.h"
#include "host/Log.h"
#include "host/ReportWork.h"
#include "letter/InkBrush.h"
#include "paper/CLetterConfig.h"
#include "paper/LoadPngResource.h"
#include "platform/FocusReturn.h"
#include "platform/MessageRegistry.h"
#include "platform/PngMimeData.h"
#include "platform/SystemTime.h"
#include "platform/TickCount.h"
#include "share/CShareIcon.h"
#include "share/CShareMenu.h"
#include "share/CUploadDialog.h"
#include "share/PictureUploader.h"
#include "share/ShareTargets.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CFileDialogEx.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>

namespace qn {

namespace {

constexpr QSize kLetterSize{560, 732};

QString RunSaveDialog(QWidget* owner, const QString& defaultName)
{
    CFileDialogEx::Options options;
    options.save = true;
    options.defaultSuffix = QStringLiteral("png");
    options.filters = {{QStringLiteral("PNG 图片(*.png)"), QStringLiteral("*.png")}};
    // Pictures go to the user's picture folder, not wherever the program was started.
    options.folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (options.folder.isEmpty() || !QDir(options.folder).exists())
        options.folder = QDir::homePath();
    options.fileName = defaultName;
    QString path;
    if (!CFileDialogEx::Run(owner ? owner : QApplication::activeWindow(), options, path))
        return {};
    return path;
}

} // namespace

CPreview::CPreview(QWidget* parent, CLetterConfig* config)
    : QWidget(parent)
    , config_(config ? config : &LetterConfig())
    , port_([this](std::uint32_t m, WPARAM w, LPARAM l) { return OnMessage(m, w, l); })
    // The IME's configuration gives the uploads their proxy; fetching it also
    // connects the process to the IME's message centre.
    , uploader_(std::make_unique<PictureUploader>(GetConfigureInst()))
    , saveDialog_(RunSaveDialog)
{
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);

    // Copy and save sit at the lower right, the share icon left of them; all hidden until hovered.
    copy_ = new CButtonEx(this, kCopyId);
    copy_->SetImage(kCopyPicture);
    copy_->move(kWidth - copy_->width() - 80, kHeight - copy_->height() - 17);
    save_ = new CButtonEx(this, kSaveId);
    save_->SetImage(kSavePicture);
    save_->move(kWidth - save_->width() - 21, kHeight - save_->height() - 17);
    share_ = new CShareIcon(this, kShareIconId, &port_);
    share_->SetPicture(kSharePicture);
    share_->SetBackgroundColor(0x00FFFFFF);
    share_->move(kWidth - share_->width() - 139, kHeight - share_->height() - 17);
    for (QWidget* tool : std::initializer_list<QWidget*>{copy_, save_, share_})
        tool->hide();
    menu_ = new CShareMenu(this, &port_);
    connect(copy_, &QAbstractButton::clicked, this, &CPreview::OnCopy);
    connect(save_, &QAbstractButton::clicked, this, &CPreview::OnSave);
    note_ = new TransientNote(this);

    LoadLetterPngResource(logo_, kLogoPicture);
    // Only the size: the pixels may still be on their way (see Prefetch).
    const QSize paper = CurrentPaperSize();
    cells_.BuildTables(paper.width());
    cells_.PaperChanged(paper);

    connect(&caretTimer_, &QTimer::timeout, this, &CPreview::BlinkCaret);
    RecreateCaret();
}

CPreview::~CPreview()
{
    KeepClipboardAfterExit();
    // Running uploads end (and are joined) before the windows they report to go.
    uploader_.reset();
}

const QImage& CPreview::CurrentPaper() const
{
    static const QImage none;
    const PaperInfo* paper = config_->CurrentPaper();
    if (!paper)
        return none;
    return paper->Picture(cells_.Horizontal() ? 1 : 0);
}

QSize CPreview::CurrentPaperSize() const
{
    const PaperInfo* paper = config_->CurrentPaper();
    const QSize size = paper ? paper->PictureSize(cells_.Horizontal() ? 1 : 0) : QSize();
    return size.isEmpty() ? kLetterSize : size;
}

// --- the letter model ---------------------------------------------------------

void CPreview::Apply(unsigned change)
{
    if (change & LetterCells::kRepaint) {
        scaled_ = QImage();
        update();
    }
    if (change & LetterCells::kCaretRecreated)
        RecreateCaret();
    else if (change & LetterCells::kCaretMoved)
        PlaceCaret();
}

void CPreview::ApplyEdit(unsigned change)
{
    Apply(change);
    if (change != LetterCells::kNoChange)
        emit LetterChanged();
}

void CPreview::Add(const InkStrokeList& strokes) { ApplyEdit(cells_.Add(strokes)); }
void CPreview::Advance() { ApplyEdit(cells_.Advance()); }
void CPreview::DeletePrevious() { ApplyEdit(cells_.DeletePrevious()); }
void CPreview::LineBreak() { ApplyEdit(cells_.LineBreak()); }
void CPreview::Clear() { ApplyEdit(cells_.Clear()); }
void CPreview::Restore(int cursor, const std::vector<InkStrokeList>& cells) { ApplyEdit(cells_.Restore(cursor, cells)); }
void CPreview::ReRender() { Apply(cells_.ReRender() | LetterCells::kRepaint); }
void CPreview::SetDirection(bool horizontal, bool force) { Apply(cells_.SetDirection(horizontal, force)); }

void CPreview::PaperChanged() { Apply(cells_.PaperChanged(CurrentPaperSize())); }

// --- caret ----------------------------------------------------------------------
// Drawn by the preview itself (there is no system caret): it inverts the pixels
// under it and blinks at the platform's cursor flash time.

void CPreview::RecreateCaret()
{
    caretShown_ = true;
    caretOn_ = true;
    PlaceCaret();
    const int flash = QApplication::cursorFlashTime();
    if (flash > 0)
        caretTimer_.start(flash / 2);
    else
        caretTimer_.stop();   // flashing switched off: a steady caret
}

void CPreview::PlaceCaret()
{
    const QRect old = caretRect_;
    caretRect_ = cells_.CaretRect();
    // Restart the phase so the caret is visible right after it moved.
    caretOn_ = true;
    if (caretTimer_.isActive())
        caretTimer_.start();
    update(old);
    update(caretRect_);
}

void CPreview::BlinkCaret()
{
    caretOn_ = !caretOn_;
    update(caretRect_);
}

// --- painting -------------------------------------------------------------------

void CPreview::paintEvent(QPaintEvent*)
{
    const QImage& paper = CurrentPaper();
    // Scaled to the screen's pixels: on a 2x screen the letter shows at nearly its own resolution.
    const qreal ratio = devicePixelRatioF();
    if (scaled_.isNull() || scaledPaperKey_ != paper.cacheKey() || scaled_.devicePixelRatio() != ratio) {
        const QImage letter = InkBrush::ComposeLetter(paper, cells_, nullptr);
        scaled_ = letter.scaled((QSizeF(size()) * ratio).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaled_.setDevicePixelRatio(ratio);
        scaledPaperKey_ = paper.cacheKey();
    }
    QPainter painter(this);
    painter.drawImage(0, 0, scaled_);
    if (CaretOn()) {
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
        painter.fillRect(caretRect_, Qt::white);
    }
}

// --- hover tools ----------------------------------------------------------------

bool CPreview::ToolsVisible() const
{
    return copy_->isVisible() || save_->isVisible() || share_->isVisible() || menu_->isVisible();
}

void CPreview::mouseMoveEvent(QMouseEvent*)
{
    if (tracking_)
        return;
    tracking_ = true;
    if (!toolsShown_ && copy_->isHidden()) {
        copy_->show();
        save_->show();
        share_->show();
        toolsShown_ = true;
    }
}

void CPreview::leaveEvent(QEvent*)
{
    // Moving onto a tool is no leaving: the cursor is still over the preview.
    if (!rect().contains(mapFromGlobal(QCursor::pos()))) {
        HideTools();
        toolsShown_ = false;
    }
    tracking_ = false;
}

void CPreview::mousePressEvent(QMouseEvent* event) { event->accept(); }
void CPreview::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void CPreview::HideTools()
{
    for (QWidget* tool : std::initializer_list<QWidget*>{copy_, save_, share_, menu_}) {
        if (tool->isVisible())
            tool->hide();
    }
}

// ---- sharing ---------------------------------------------------------------------

LRESULT CPreview::OnMessage(std::uint32_t msg, WPARAM wParam, LPARAM)
{
    switch (msg) {
    case UM_SHARE_ICON_HOVER:
        ShowShareMenu();
        break;
    case UM_SHARE_ICON_LEAVE:
        OnShareIconLeave();
        break;
    case UM_SHARE_MENU_LEFT:
        if (share_->Look() != 0)
            share_->SetLook(0);
        break;
    case UM_SHARE_MENU_PICK:
        Share(WParamOf(UM_SHARE_MENU_PICK, wParam));
        break;
    default:
        break;
    }
    return 0;
}

// Centred on the icon, its bottom edge on the icon's top edge.
void CPreview::ShowShareMenu()
{
    const QRect icon(share_->mapToGlobal(QPoint(0, 0)), share_->size());
    menu_->move(icon.left() + (icon.width() - menu_->width()) / 2, icon.top() - menu_->height());
    menu_->update();
    if (menu_->isHidden())
        menu_->show();
}

void CPreview::OnShareIconLeave()
{
    if (!menu_->frameGeometry().contains(QCursor::pos())) {
        menu_->hide();
        return;
    }
    // On its way into the menu: the icon stays lit.
    share_->SetLook(1);
}

void CPreview::Share(int commandId)
{
    if (share_->Look() != 0)
        share_->SetLook(0);
    HideTools();

    SystemTime now;
    SystemTime::Local(now);
    const std::string path = ShareTargets::PicturePath(config_->ShareFolder(), now);
    if (path.empty() || !WritePng(QString::fromStdString(path)))
        Log(48, kLogQuillnote, L"Share: the letter picture was not written to %S", path.c_str());
    const ShareTargets::Target* target = ShareTargets::Find(commandId);
    const std::string code = target ? target->code : "";
    const std::string key = target ? target->key : "";
    QWidget* notifyWindow = parentWidget() ? parentWidget() : this;
    if (uploader_->Start(path, code, key, ShareTargets::kPageUrl, ShareTargets::kTitle, notifyWindow, notifyPort_) == 1) {
        QWidget* owner = QApplication::activeWindow() ? QApplication::activeWindow() : window();
        CUploadDialog dialog(owner);
        uploadDialog_ = &dialog;
        int result = CUploadDialog::kFinished;
        {
            FocusReturn focus;  // the dialog takes the focus; the user's application gets it back
            result = uploadDialogRunner_ ? uploadDialogRunner_(dialog) : dialog.exec();
        }
        uploadDialog_ = nullptr;
        if (result == CUploadDialog::kCancelled)
            uploader_->SetCancel(1);
    }
    // The next mouse move over the preview shows the tools again.
    toolsShown_ = false;
    tracking_ = false;
}

void CPreview::RecordKey(const wchar_t* key)
{
    RecordEvent({{L"Status", L"KeyPress"}, {L"Key", key}});
}

void CPreview::OnCopy()
{
    RecordKey(L"Copy");
    HideTools();   // toolsShown_ stays: they come back only after leaving and returning
    if (CopyToClipboard())
        note_->Show(QStringLiteral("信笺已复制，可以粘贴了"));
}

void CPreview::OnSave()
{
    RecordKey(L"Save");
    HideTools();
    QString path;
    if (saveDialog_) {
        FocusReturn focus;  // the dialog takes the focus; the user's application gets it back
        path = saveDialog_(this, DefaultFileName());
    }
    if (!path.isEmpty())
        note_->Show(WritePng(path) ? QStringLiteral("信笺已保存") : QStringLiteral("信笺没有保存成功"));
    toolsShown_ = false;   // the next mouse move shows the tools again
}

QString CPreview::DefaultFileName()
{
    return QString::asprintf("Vantor_Quill_Note_%u.png", static_cast<unsigned>(TickCount()));
}

void CPreview::SetSaveDialog(SaveDialog dialog)
{
    saveDialog_ = std::move(dialog);
}

// --- output ---------------------------------------------------------------------

QImage CPreview::LetterPicture() const
{
    return InkBrush::ComposeLetter(CurrentPaper(), cells_, &logo_);
}

QImage CPreview::OpaqueLetterPicture() const
{
    // The letter is composed on black, so nothing is lost without alpha, and
    // the PNG encodes three channels instead of four.
    return LetterPicture().convertToFormat(QImage::Format_RGB32);
}

bool CPreview::CopyToClipboard()
{
    // Encoded once here; every paste request and the keeper get these bytes.
    QImage letter = OpaqueLetterPicture();
    QByteArray png = PngMimeData::Encode(letter);
    if (png.isEmpty()) {
        Log(48, kLogQuillnote, L"Copy: the letter picture could not be made");
        return false;
    }
    keeper_.Remember(png);
    QGuiApplication::clipboard()->setMimeData(new PngMimeData(std::move(letter), std::move(png)));
    return true;
}

bool CPreview::HasWriting() const
{
    for (int i = 0; i < cells_.Cursor(); ++i)
        if (!cells_.Strokes(i).empty())
            return true;
    return false;
}

PasteSender::Result CPreview::PasteToFocus()
{
    const PasteSender::Result result = PasteSender::SendCtrlV();
    if (result != PasteSender::Result::Sent)
        Log(48, kLogQuillnote, L"Ctrl+V not sent: %S", PasteSender::Describe(result));
    return result;
}

PasteSender::Result CPreview::CopyAndSend()
{
    CopyToClipboard();
    return PasteToFocus();
}

bool CPreview::WritePng(const QString& path) const
{
    // The same PNG as the clipboard's, whatever the name's extension.
    // QSaveFile keeps a failed write from leaving half a file where an old one was.
    const QByteArray png = PngMimeData::Encode(OpaqueLetterPicture());
    QSaveFile file(path);
    if (png.isEmpty() || !file.open(QIODevice::WriteOnly)) {
        Log(48, kLogQuillnote, L"Save: cannot open %s", path.toStdWString().c_str());
        return false;
    }
    if (file.write(png) != png.size() || !file.commit()) {
        Log(48, kLogQuillnote, L"Save: writing %s failed: %S", path.toStdWString().c_str(),
            file.errorString().toUtf8().constData());
        return false;
    }
    return true;
}

ClipboardKeeper::Result CPreview::KeepClipboardAfterExit()
{
    if (!keeper_.HasPicture())
        return ClipboardKeeper::Result::NothingToKeep;
    const ClipboardKeeper::Result result = keeper_.HandOver();
    keeper_.Forget();   // one attempt: the destructor must not start a second keeper
    Log(32, kLogQuillnote, L"Clipboard after exit: %S", ClipboardKeeper::Describe(result));
    return result;
}

} // namespace qn
