#pragma once
// What the two share dialogs have in common: a borderless modal dialog of a
// fixed size that draws itself completely (white face, 1-pixel grey border,
// one-line texts in the 12-pixel Song face) and opens centred on its owner.
#include "ui/controls/ColorRef.h"
#include "ui/controls/PictureStrip.h"

#include <QDialog>

class QPainter;

namespace qn {

class CFlatDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr COLORREF kBorderColor = MakeColorRef(180, 182, 184);
    static constexpr COLORREF kTitleColor = kTitleTextColor;
    static constexpr COLORREF kBodyColor = MakeColorRef(102, 102, 102);

    CFlatDialog(QWidget* owner, QSize size);

    // A text on one line, vertically centred in `box`, transparent background.
    static void DrawTitle(QPainter& painter, const QRect& box, const QString& text);
    static void DrawBody(QPainter& painter, const QRect& box, const QString& text);

protected:
    // Face and border over the whole client area.
    void PaintFace(QPainter& painter) const;
    void showEvent(QShowEvent* event) override;

private:
    void CentreOnOwner();
    bool centred_ = false;
};

} // namespace qn
