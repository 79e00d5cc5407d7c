/*
 * Controls become tab stops when created and take the focus when pressed.
 */
#include "ui/dxui/CDxControl.h"

#include "ui/dxui/IUILord.h"

namespace qn::Dxui {

LRESULT CDxControl::OnCreate()
{
    ModifyStyle(0, STYLE_TABSTOP);
    return 0;
}

void CDxControl::OnLButtonDown(QPoint point)
{
    // Disabled or lordless controls skip the focus but still reach the base handler.
    if (IsEnabled())
        if (IUILord* lord = Lord())
            lord->SetFocusItem(this);
    CBasicItem::OnLButtonDown(point);
}

} // namespace qn::Dxui
