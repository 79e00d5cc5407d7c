#pragma once
// Message numbers, bit sets and parameter packing shared by the direct-UI items.
// Items speak the window-message numbers; mouse points travel in lParam as document
// coordinates, two signed 32-bit values (x low, y high), so off-window positions such
// as (-65535, -65535) survive the round trip.
#include "platform/MessagePort.h"

#include <QPoint>
#include <QSize>
#include <cstdint>

namespace qn::Dxui {

using qn::LPARAM;
using qn::LRESULT;
using qn::WPARAM;

inline constexpr std::uint32_t WM_CREATE = 0x0001;
inline constexpr std::uint32_t WM_DESTROY = 0x0002;
inline constexpr std::uint32_t WM_MOVE = 0x0003;
inline constexpr std::uint32_t WM_SIZE = 0x0005;
inline constexpr std::uint32_t WM_SETFOCUS = 0x0007;
inline constexpr std::uint32_t WM_KILLFOCUS = 0x0008;
inline constexpr std::uint32_t WM_SETCURSOR = 0x0020;
inline constexpr std::uint32_t WM_KEYDOWN = 0x0100;
inline constexpr std::uint32_t WM_COMMAND = 0x0111;
inline constexpr std::uint32_t WM_TIMER = 0x0113;
inline constexpr std::uint32_t WM_VSCROLL = 0x0115;
inline constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr std::uint32_t WM_MOUSEWHEEL = 0x020A;
inline constexpr std::uint32_t WM_CAPTURECHANGED = 0x0215;
inline constexpr std::uint32_t WM_MOUSELEAVE = 0x02A3;

inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SPACE = 0x20;

// WM_VSCROLL request codes.
inline constexpr int SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4,
                     SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7;

// Move-and-size flags (as SetWindowPos).
inline constexpr unsigned SWP_NOSIZE = 1;
inline constexpr unsigned SWP_NOMOVE = 2;

// Item state bits.
inline constexpr std::uint32_t STATE_HOVER = 1, STATE_FOCUS = 2, STATE_PRESSED = 4, STATE_DISABLED = 8;

// Item style bits.
inline constexpr std::uint32_t STYLE_HOTTRACK = 1, STYLE_VISIBLE = 2, STYLE_NOHITTEST = 4, STYLE_TABSTOP = 8,
                               STYLE_FOCUSCHILD = 0x20, STYLE_SIZETOCONTENT = 0x40,
                               STYLE_DELETEONRELEASE = 0x40000000;
inline constexpr std::uint32_t STYLE_CHILD_DEFAULT = 0x40000043;

// Anchor rule bits (see CBasicItem::LayoutChildren for their meaning).
inline constexpr std::uint32_t ANCHOR_LEFT = 0x1, ANCHOR_TOP = 0x2, ANCHOR_RIGHT = 0x4, ANCHOR_BOTTOM = 0x8,
                               ANCHOR_LEFT_OF_REF_RIGHT = 0x10, ANCHOR_TOP_OF_REF_BOTTOM = 0x20,
                               ANCHOR_RIGHT_OF_REF_LEFT = 0x40, ANCHOR_BOTTOM_OF_REF_TOP = 0x80,
                               ANCHOR_ALIGN_REF_LEFT = 0x100, ANCHOR_ALIGN_REF_RIGHT = 0x200,
                               ANCHOR_ALIGN_REF_TOP = 0x400, ANCHOR_ALIGN_REF_BOTTOM = 0x800,
                               ANCHOR_FILL_H = 0x1000, ANCHOR_FILL_V = 0x2000, ANCHOR_WIDTH_PERCENT = 0x4000,
                               ANCHOR_CENTRE_H = 0x10000, ANCHOR_CENTRE_V = 0x20000,
                               ANCHOR_COLLAPSE = 0x80000000u;
inline constexpr std::uint32_t ANCHOR_ANY_LEFT = 0x1 | 0x10 | 0x100;
inline constexpr std::uint32_t ANCHOR_ANY_RIGHT = 0x4 | 0x40 | 0x200;
inline constexpr std::uint32_t ANCHOR_ANY_TOP = 0x2 | 0x20 | 0x400;
inline constexpr std::uint32_t ANCHOR_ANY_BOTTOM = 0x8 | 0x80 | 0x800;

// Position of the mouse when it is outside the lord's window.
inline constexpr QPoint kMouseOutside{-65535, -65535};

inline LPARAM MakePointParam(QPoint p)
{
    const auto lo = static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.x()));
    const auto hi = static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.y())) << 32;
    return static_cast<LPARAM>(lo | hi);
}

inline QPoint PointFromParam(LPARAM l)
{
    const auto u = static_cast<std::uint64_t>(l);
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(u)),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(u >> 32))};
}

inline LPARAM MakeSizeParam(QSize s) { return MakePointParam({s.width(), s.height()}); }
inline QSize SizeFromParam(LPARAM l)
{
    const QPoint p = PointFromParam(l);
    return {p.x(), p.y()};
}

} // namespace qn::Dxui
