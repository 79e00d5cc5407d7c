#pragma once
// Base of items that take part in keyboard navigation: a tab stop that asks the
// lord for the focus when pressed.
#include "ui/dxui/CBasicItem.h"

namespace qn::Dxui {

class CDxControl : public CBasicItem {
protected:
    LRESULT OnCreate() override;
    void OnLButtonDown(QPoint point) override;
};

} // namespace qn::Dxui
