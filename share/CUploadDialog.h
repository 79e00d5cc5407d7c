#pragma once
// The dialog shown while a share's picture uploads: title bar, a moving
// loading animation, "正在上传图片，请稍候", confirm and cancel buttons. It is
// dragged by its title strip. Results: 1 finished or closed (the main window
// ends it when the upload is done; the window's close request, e.g. Alt+F4,
// gives 1 too), 2 cancelled by the user (cancel or close button, Escape).
#include "share/CFlatDialog.h"
#include "ui/controls/TitleDrag.h"

#include <QImage>

namespace qn {

class CButtonEx;
class CLoading;

class CUploadDialog : public CFlatDialog {
    Q_OBJECT
public:
    static constexpr int kFinished = 1;
    static constexpr int kCancelled = 2;
    static constexpr int kConfirmId = 1;
    static constexpr int kCancelId = 2;
    static constexpr int kCloseId = 1003;
    // Template 183: 184 x 85 dialog units of "MS Shell Dlg" 8.
    static constexpr QSize kSize{276, 138};

    explicit CUploadDialog(QWidget* owner);

    CButtonEx* Button(int id) const;
    CLoading* Loading() const { return loading_; }
    QRect DragRect() const { return dragRect_; }

    void reject() override;   // Escape: the cancel command

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnCommand(int id);

    CButtonEx* close_ = nullptr;
    CButtonEx* confirm_ = nullptr;
    CButtonEx* cancel_ = nullptr;
    CLoading* loading_ = nullptr;
    QImage titleBar_;
    QImage logo_;
    QRect dragRect_;
    TitleDrag titleDrag_;
};

} // namespace qn
