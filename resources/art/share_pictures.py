#!/usr/bin/env python3
"""Writes the pictures of sharing as SVG sources into resources/png/: the share
menu's frame, the six share targets' menu icons and the upload dialog's
confirm button (its cancel button is the import dialog's, picture 171, whose
size it shares). Run it again after changing a design; the build
renders the SVGs.
"""
from svgart import BLUE_LOOKS, button, svg, text, write


def menu_frame():
    # 85 x 52: the size of a two-entry menu, so that one is drawn unstretched.
    # Opaque to the corners: without a compositing manager, X11 shows
    # transparent pixels of a pop-up black.
    body = ('<rect x="0" y="0" width="85" height="52" fill="#FFFFFF"/>\n'
            '<rect x="0.5" y="0.5" width="84" height="51" fill="none" stroke="#D8CBBB"/>\n')
    write("180-sharemenu.svg", svg(85, 52, body, "share menu frame, cut into thirds as a nine-part frame"))


def badge(pid, label, colour, mark):
    """A 16 x 16 round-cornered badge of the network's colour with its mark in white."""
    body = (f'<rect x="0.5" y="0.5" width="15" height="15" rx="3.5" fill="{colour}"/>\n'
            f'{mark}\n')
    write(f"{pid}-{label}.svg", svg(16, 16, body, f"menu icon of {label}, 16 x 16"))


def glyph(ch):
    return text(8, 12.2, ch, 11, "#FFFFFF", "middle", "bold")


def icons():
    badge(176, "douban", "#2E963D", glyph("豆"))
    badge(177, "renren", "#1F6FB5", glyph("人"))
    # An eye-like swirl for the microblog, in its red.
    badge(178, "tsina", "#E6162D",
          '<ellipse cx="7" cy="9.5" rx="4.6" ry="3.2" fill="#FFFFFF"/>'
          '<circle cx="6.6" cy="9.7" r="1.5" fill="#E6162D"/>'
          '<path d="M 10.5 3.5 Q 13 4 12.8 6.6" fill="none" stroke="#FFD43B" stroke-width="1.3" stroke-linecap="round"/>')
    badge(179, "tqq", "#1D8FE1",
          '<circle cx="8.5" cy="6.5" r="2.6" fill="none" stroke="#FFFFFF" stroke-width="1.5"/>'
          '<path d="M 6.6 8.4 Q 4.5 10.5 4.6 13" fill="none" stroke="#FFFFFF" stroke-width="1.5" stroke-linecap="round"/>')
    # Sending to a phone: a handset outline with a down arrow.
    badge(181, "phone", "#2AAE67",
          '<rect x="4.8" y="2.5" width="6.4" height="11" rx="1.2" fill="none" stroke="#FFFFFF" stroke-width="1.2"/>'
          '<path d="M 8 5 L 8 10 M 6.3 8.4 L 8 10.1 L 9.7 8.4" fill="none" stroke="#FFFFFF" stroke-width="1.1" '
          'stroke-linecap="round" stroke-linejoin="round"/>')
    badge(182, "qzone", "#F5B400",
          '<path d="M 8 2.8 L 9.5 6.3 L 13.2 6.5 L 10.3 8.9 L 11.3 12.6 L 8 10.5 L 4.7 12.6 L 5.7 8.9 L 2.8 6.5 '
          'L 6.5 6.3 Z" fill="#FFFFFF"/>')


if __name__ == "__main__":
    menu_frame()
    icons()
    button(184, "confirm", 70, 27, "确定", looks=BLUE_LOOKS, text_fill="#FFFFFF")
