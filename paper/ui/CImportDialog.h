#pragma once
// The modal import dialog (导入信纸): the import view in its frame, the
// layout radios, the zoom slider, reset, OK and cancel. OK writes the new
// paper's PNG into the data folder; the dialog then ends with 1 (2 for
// cancel, close or Escape). It is dragged by its header strip.
#include "paper/ImportPicture.h"
#include "platform/MessagePort.h"
#include "ui/controls/TitleDrag.h"

#include <QDialog>
#include <QImage>
#include <functional>
#include <string>

class QRadioButton;

namespace qn {

class CButtonEx;
class CImportStage;
class CTrackbarEx;

class CImportDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 358;
    static constexpr int kHeight = 519;
    enum Control { kOk = 1, kCancel = 2, kClose = 1003, kReset = 1010, kHorizontalRadio = 1015, kVerticalRadio = 1016 };

    // `dataFolder`: where the paper goes; `horizontal`: the letter's layout;
    // `paperWidth`: the current paper's width (for the vertical grid).
    CImportDialog(QWidget* owner, ImportPicture picture, const std::string& dataFolder, bool horizontal,
                  int paperWidth = 560);

    const std::string& OutputPath() const;
    CImportStage* Stage() const { return stage_; }
    CTrackbarEx* Trackbar() const { return trackbar_; }
    CButtonEx* Button(int id) const;
    QRadioButton* Radio(int id) const;
    QRect HeaderRect() const { return header_; }

    // Runs modally; 1 after a written paper, 2 otherwise.
    int Run();

    // How a failed save is told to the user (a message box owned by the main window).
    using Notice = std::function<void(QWidget* owner, const QString& text)>;
    void SetNotice(Notice tell) { tell_ = std::move(tell); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void OnCommand(int id);
    void Layout();
    LRESULT OnMessage(std::uint32_t msg, WPARAM wParam, LPARAM lParam);

    MessagePort port_;
    CImportStage* stage_;
    CTrackbarEx* trackbar_;
    CButtonEx* ok_;
    CButtonEx* cancel_;
    CButtonEx* close_;
    CButtonEx* reset_;
    QRadioButton* horizontal_;
    QRadioButton* vertical_;
    QImage headerStrip_;
    QImage headerIcon_;
    QImage frameImage_;
    QRect header_;
    QRect frame_;
    Notice tell_;
    TitleDrag titleDrag_;
};

} // namespace qn
