#pragma once
// A CButtonEx that also shows a colour as a small bar near its bottom-left corner.
#include "ui/controls/CButtonEx.h"

namespace qn {

class CColorButton : public CButtonEx {
    Q_OBJECT
public:
    explicit CColorButton(QWidget* parent = nullptr, int id = 0) : CButtonEx(parent, id) {}

    void SetColor(COLORREF color);
    COLORREF Color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    COLORREF color_ = 0;
};

} // namespace qn
