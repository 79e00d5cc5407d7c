/*
 * Decodes each message's parameters and calls the matching virtual handler, reporting the message
 * as handled; any other number goes to OnOtherMessage, which decides.
 */
#include "ui/dxui/CDxMessageMap.h"

#include <Qt>

namespace qn::Dxui {

bool CDxMessageMap::ProcessMessage(std::uint32_t msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // Handlers that return nothing leave a zero answer; only create, set-cursor and command fill
    // it.
    result = 0;
    switch (msg) {
    case WM_CREATE: result = OnCreate(); return true;
    case WM_DESTROY: OnDestroy(); return true;
    case WM_MOVE: OnMove(PointFromParam(lParam)); return true;
    case WM_SIZE: OnSize(SizeFromParam(lParam)); return true;
    case WM_SETFOCUS: OnSetFocus(); return true;
    case WM_KILLFOCUS: OnKillFocus(); return true;
    case WM_SETCURSOR: result = OnSetCursor(PointFromParam(lParam)); return true;
    case WM_KEYDOWN: OnKeyDown(static_cast<int>(wParam)); return true;
    // Only the low 16 bits of wParam carry the id, and lParam is taken as the pointer of the
    // sending item.
    case WM_COMMAND: result = OnCommand(static_cast<int>(wParam & 0xFFFF), reinterpret_cast<CBasicItem*>(lParam)); return true;
    case WM_MOUSEMOVE: OnMouseMove(PointFromParam(lParam), wParam); return true;
    case WM_LBUTTONDOWN: OnLButtonDown(PointFromParam(lParam)); return true;
    case WM_LBUTTONUP: OnLButtonUp(PointFromParam(lParam)); return true;
    case WM_LBUTTONDBLCLK: OnLButtonDblClk(PointFromParam(lParam)); return true;
    case WM_MOUSELEAVE: OnMouseLeave(); return true;
    case WM_CAPTURECHANGED: OnCaptureChanged(); return true;
    default: return OnOtherMessage(msg, wParam, lParam, result);
    }
}

} // namespace qn::Dxui
