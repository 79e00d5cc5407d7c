#!/usr/bin/env python3
"""Writes the pictures of the paper panel, the import dialog and the zoom
slider as SVG sources into resources/png/: the "+" cell, the delete corner,
the import, OK, cancel and reset buttons, the import view's frame, the two
hand cursors and the slider's buttons, track and thumb. Run it again after
changing a design; the build renders the SVGs.
"""
from svgart import ACCENT, BLUE_LOOKS, INK, button, strip, svg, write


def plus_cell():
    body = (f'<rect x="0" y="0" width="30" height="30" fill="#FFFFFF"/>\n'
            f'<path d="M 15 8 L 15 22 M 8 15 L 22 15" fill="none" stroke="#BFA285" stroke-width="2" '
            f'stroke-linecap="round"/>\n')
    write("166-importcell.svg", svg(30, 30, body, "the import cell's plus sign, 30 x 30"))


def delete_corner():
    cross = 'M 3 3 L 6 6 M 6 3 L 3 6'
    looks = [("#B4B6B8", "#FFFFFF"), ("#E5533D", "#FFFFFF"), ("#C23A26", "#FFFFFF"), ("#D9DBDE", "#FFFFFF")]
    frames = [f'<rect x="0" y="0" width="9" height="9" rx="2" fill="{ground}"/><path d="{cross}" fill="none" '
              f'stroke="{mark}" stroke-width="1.2" stroke-linecap="round"/>' for ground, mark in looks]
    write("185-deletecorner.svg", svg(36, 9, strip(9, frames), "delete corner of a custom paper, four 9 x 9 frames"))


def hand(pid, label, closed):
    # 32 x 32 cursor, hot spot in the middle; dark outline over a white hand.
    if closed:
        shape = ('M 10 14 C 10 12 13 12 13 14 L 13 13 C 13 11 16 11 16 13 L 16 13 C 16 11 19 11 19 13 '
                 'L 19 14 C 19 12 22 12 22 14 L 22 20 C 22 24 19.5 26 16 26 C 12.5 26 10 24 10 21 Z')
        note = "closed hand cursor (dragging), 32 x 32"
    else:
        shape = ('M 10.5 17 L 10.5 9.5 C 10.5 8 12.8 8 12.8 9.5 L 12.8 15 L 12.8 7 C 12.8 5.5 15.2 5.5 15.2 7 '
                 'L 15.2 15 L 15.2 6.5 C 15.2 5 17.6 5 17.6 6.5 L 17.6 15 L 17.6 8.5 C 17.6 7 20 7 20 8.5 '
                 'L 20 17 L 21.5 14.5 C 22.3 13.2 24.2 14 23.5 15.6 L 20.5 22.5 C 19.5 25 18 26.5 15.5 26.5 '
                 'C 12.5 26.5 10.5 24.5 10.5 21.5 Z')
        note = "open hand cursor (over the import view), 32 x 32"
    body = (f'<path d="{shape}" fill="#FFFFFF" stroke="#2B2B2B" stroke-width="1.1" stroke-linejoin="round"/>\n')
    write(f"{pid}-{label}.svg", svg(32, 32, body, note))


def view_frame():
    # 293 x 377 around the 280 x 365 view, which sits at (6, 1): a soft shadow.
    body = ('<rect x="0" y="0" width="293" height="377" fill="#FFFFFF" fill-opacity="0"/>\n'
            '<rect x="1" y="0" width="291" height="376" rx="5" fill="#000000" fill-opacity="0.025"/>\n'
            '<rect x="2" y="0" width="289" height="375" rx="4" fill="#000000" fill-opacity="0.035"/>\n'
            '<rect x="3" y="0" width="287" height="373" rx="3" fill="#000000" fill-opacity="0.05"/>\n'
            '<rect x="4" y="0" width="285" height="371" rx="2" fill="#000000" fill-opacity="0.07"/>\n'
            '<rect x="5.5" y="0.5" width="281" height="366" fill="#FFFFFF" stroke="#E4DDD4"/>\n')
    write("174-importframe.svg", svg(293, 377, body, "frame around the import view, 293 x 377"))


def slider_button(pid, label, mark):
    looks = [("#FFFFFF", "#BFA285"), ("#F4EEE7", "#6B5A48"), ("#E9DFD3", "#6B5A48"), ("#FFFFFF", "#D8CBBB")]
    frames = [f'<circle cx="5" cy="5" r="4.5" fill="{fill}" stroke="{stroke}"/><path d="{mark}" fill="none" '
              f'stroke="{stroke}" stroke-width="1.2" stroke-linecap="round"/>' for fill, stroke in looks]
    write(f"{pid}-{label}.svg", svg(40, 10, strip(10, frames), f"slider {label}, four 10 x 10 frames"))


def track():
    body = ('<rect x="0.5" y="3.5" width="86" height="3" rx="1.5" fill="#E9DFD3" stroke="#D8CBBB" '
            'stroke-width="1"/>\n')
    write("188-slidertrack.svg", svg(87, 10, body, "slider track, 87 x 10"))


def thumb():
    body = (f'<rect x="0.5" y="0.5" width="6" height="17" rx="2" fill="{ACCENT}" stroke="#1F7FCC"/>\n'
            '<path d="M 3.5 6 L 3.5 12" stroke="#FFFFFF" stroke-width="1" stroke-opacity="0.7"/>\n')
    write("190-sliderthumb.svg", svg(7, 18, body, "slider thumb, 7 x 18"))


if __name__ == "__main__":
    plus_cell()
    hand(167, "handclosed", True)
    hand(168, "handopen", False)
    reset_icon = (f'<path d="M 19 9.5 A 4.5 4.5 0 1 0 20.5 13" fill="none" stroke="{INK}" stroke-width="1.2" '
                  f'stroke-linecap="round"/><path d="M 16.5 9.5 L 19.2 9.5 L 19.2 6.8" fill="none" stroke="{INK}" '
                  'stroke-width="1.2" stroke-linecap="round" stroke-linejoin="round"/>')
    button(170, "reset", 70, 27, "重置", reset_icon, text_x=42)
    button(171, "cancel", 70, 27, "取消")
    button(172, "ok", 70, 27, "确定", looks=BLUE_LOOKS, text_fill="#FFFFFF")
    import_icon = (f'<g fill="none" stroke="{INK}" stroke-width="1.2" stroke-linecap="round" stroke-linejoin="round">'
                   '<rect x="10.5" y="7.5" width="12" height="13" rx="1"/><path d="M 16.5 10.5 L 16.5 17.5 '
                   'M 13.5 14 L 16.5 17.5 L 19.5 14"/></g>')
    button(173, "importpaper", 83, 27, "导入信纸", import_icon, text_x=51)
    view_frame()
    delete_corner()
    slider_button(187, "plus", "M 2.5 5 L 7.5 5 M 5 2.5 L 5 7.5")
    slider_button(189, "minus", "M 2.5 5 L 7.5 5")
    track()
    thumb()
