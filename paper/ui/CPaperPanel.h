#pragma once
// The paper chooser: a borderless pop-up of the main window with the papers
// of the paper list as thumbnails in a 4 x 4 grid, the current one marked.
// A click chooses a paper, the corner of a custom paper deletes it, and the
// "+" cell or the import button under the grid imports a picture as a new
// paper. Choices reach the owner as posted WM_PAPER_SELECTED messages; the
// mouse leaving the panel posts WM_PAPER_PANEL_LEAVE.
#include "paper/ui/PaperPanelLayout.h"
#include "platform/MessageRegistry.h"
#include "ui/controls/CFileDialogEx.h"

#include <QImage>
#include <QWidget>
#include <functional>

namespace qn {

class CButtonEx;
class CImportDialog;
class CLetterConfig;

class CPaperPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kImportButtonId = 1014;
    static constexpr int kImportButtonPicture = 173;
    static constexpr int kDeletePicture = 185;
    static constexpr int kImportCellPicture = 166;

    // A hidden pop-up owned by `owner`; messages go to `target`.
    CPaperPanel(QWidget* owner, MessagePort* target, CLetterConfig* config);

    // The paper shown as current (the owner keeps it equal to the settings' select).
    void SetSelected(int index);
    int Selected() const { return selected_; }
    int Hovered() const { return hovered_; }
    int Pressed() const { return pressed_; }
    const PaperPanelLayout& Layout() const { return layout_; }
    CButtonEx* ImportButton() const { return importButton_; }
    // The hit under a point of the panel: a cell, 16 + k a delete corner, -1.
    int HitTest(QPoint p) const;
    QString ToolTipFor(int hit) const;

    // Hides the panel and forgets the hover.
    void HidePanel();
    // Where the panel goes beside the owner's paper icon (screen coordinates),
    // kept inside the work area of that icon's screen.
    static QPoint Placement(const QRect& icon, const QRect& workArea, QSize panel);

    // The import flow: file dialog, picture check, import dialog, catalogue.
    void RunImport();

    // Tests replace the modal parts of the import flow.
    using FileChooser = std::function<bool(QWidget* owner, QString& path)>;
    using DialogRunner = std::function<int(CImportDialog& dialog)>;
    using Question = std::function<bool(QWidget* owner, const QString& text)>;
    using Notice = std::function<void(QWidget* owner, const QString& text)>;
    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    void SetDialogRunner(DialogRunner runner) { runDialog_ = std::move(runner); }
    void SetQuestion(Question ask) { ask_ = std::move(ask); }
    void SetNotice(Notice tell) { tell_ = std::move(tell); }

    // The filters of the import's file dialog, in order.
    static std::vector<CFileDialogEx::Filter> ImportFilters();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void Relayout();
    void PostSelected();
    void DrawCell(QPainter& p, int k, int style) const;
    QWidget* Owner() const;
    bool ImportFile(const QString& path);

    MessagePort* target_;
    CLetterConfig& config_;
    PaperPanelLayout layout_;
    QImage deleteIcon_;
    QImage importImage_;
    CButtonEx* importButton_;
    int selected_ = 0;
    int pressed_ = -1;
    int hovered_ = -1;
    FileChooser chooseFile_;
    DialogRunner runDialog_;
    Question ask_;
    Notice tell_;
};

} // namespace qn
