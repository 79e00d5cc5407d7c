#!/usr/bin/env python3
"""Writes the pictures of the phone-pairing windows as SVG sources into
resources/png/: the scan dialog (frame, header, broken-code placeholder, veil,
state messages, spinner, code logo, close cross) and the device pop-up (caption,
change-device button). Run it again after changing a design; the build renders
the SVGs. The placeholder's modules use a fixed seed, so the output is stable.
"""
import math
import random

from svgart import ACCENT, INK, TITLE, button, svg, text, write

BORDER = "#B4B6B8"


def frame():
    # 52 x 52, drawn as a nine-slice with 2-pixel corners over a whole window.
    body = ('<rect x="0" y="0" width="52" height="52" fill="#FFFFFF"/>\n'
            f'<rect x="0.5" y="0.5" width="51" height="51" fill="none" stroke="{BORDER}" stroke-width="1"/>\n')
    write("144-frame.svg", svg(52, 52, body, "window ground: white with a grey 1-pixel border"))


def header():
    body = (text(0, 17, "亲手享受 ", 16, TITLE, "start") +
            text(72, 17, "云端输入", 16, ACCENT, "start") + "\n" +
            text(0, 37, "请使用联网的触屏手机", 12, INK, "start") + "\n")
    write("155-header.svg", svg(200, 43, body, "scan dialog header"))


def placeholder():
    # A faded, broken code: 25 x 25 modules of 6 px inside a 162 px square.
    rnd = random.Random(146)
    n, s, off = 25, 6, 6
    dark = [[rnd.random() < 0.45 for _ in range(n)] for _ in range(n)]
    def finder(r0, c0):
        for r in range(-1, 8):
            for c in range(-1, 8):
                rr, cc = r0 + r, c0 + c
                if 0 <= rr < n and 0 <= cc < n:
                    ring = max(abs(r - 3), abs(c - 3))
                    dark[rr][cc] = ring in (0, 1, 3) and 0 <= r < 7 and 0 <= c < 7
    finder(0, 0)
    finder(0, n - 7)
    finder(n - 7, 0)
    rects = []
    for r in range(n):
        for c in range(n):
            # a diagonal crack through the middle: modules along it are missing
            if abs((r - c) - 2) <= 1 and 6 < r < 20:
                continue
            if dark[r][c]:
                rects.append(f'<rect x="{off + c * s}" y="{off + r * s}" width="{s}" height="{s}"/>')
    body = ('<rect x="0" y="0" width="162" height="162" fill="#FFFFFF"/>\n'
            '<g fill="#D9DBDE">\n' + "\n".join(rects) + "\n</g>\n"
            '<path d="M 40 36 L 70 70 L 62 86 L 96 122 L 92 138 L 118 150" fill="none" stroke="#FFFFFF" '
            'stroke-width="5" stroke-linecap="round" stroke-linejoin="round"/>\n')
    write("146-placeholder.svg", svg(162, 162, body, "broken QR code shown while no live code exists"))


def veil():
    body = '<rect x="0" y="0" width="8" height="8" fill="#FFFFFF" fill-opacity="0.9"/>\n'
    write("147-veil.svg", svg(8, 8, body, "white veil stretched over the lower part of the scan dialog"))


def message(pid, label, caption, icon):
    w, h = 220, 22
    body = text(w / 2 + 9, 15, caption, 12, TITLE) + "\n"
    # a small line icon before the text
    tw = 12 * len(caption)
    ix = w / 2 + 9 - tw / 2 - 16
    body += f'<g transform="translate({ix:.1f},3)" fill="none" stroke="{icon[1]}" stroke-width="1.5" ' \
            f'stroke-linecap="round" stroke-linejoin="round">{icon[0]}</g>\n'
    write(f"{pid}-{label}.svg", svg(w, h, body, caption))


CLOCK = ('<circle cx="7" cy="8" r="6"/><path d="M 7 4.5 L 7 8 L 9.5 9.5"/>', INK)
RELOAD = ('<path d="M 12 8 A 5 5 0 1 1 10.5 4.5"/><path d="M 10.5 1.5 L 10.5 4.5 L 13.5 4.5"/>', ACCENT)
BROKEN = ('<path d="M 6 10 L 4 12 A 2.5 2.5 0 0 1 0.8 8.8 L 2.8 6.8"/>'
          '<path d="M 8 6 L 10 4 A 2.5 2.5 0 0 1 13.2 7.2 L 11.2 9.2"/><path d="M 5 3 L 5.5 5 M 3 5 L 1 4.5 '
          'M 9 11 L 8.5 13 M 11 9 L 13 9.5"/>', "#C8553D")


def spinner():
    frames = []
    for f in range(12):
        ticks = []
        for k in range(12):
            age = (f - k) % 12          # 0 = the head of the sweep
            opacity = max(0.12, 1.0 - age * 0.085)
            a = math.radians(k * 30 - 90)
            x1, y1 = 16 + 7 * math.cos(a), 16 + 7 * math.sin(a)
            x2, y2 = 16 + 12 * math.cos(a), 16 + 12 * math.sin(a)
            ticks.append(f'<path d="M {x1:.2f} {y1:.2f} L {x2:.2f} {y2:.2f}" stroke-opacity="{opacity:.2f}"/>')
        frames.append(f'<g transform="translate({32 * f},0)" fill="none" stroke="{ACCENT}" stroke-width="2.5" '
                      f'stroke-linecap="round">' + "".join(ticks) + "</g>")
    write("151-spinner.svg", svg(384, 32, "\n".join(frames) + "\n", "busy spinner, twelve 32 x 32 frames"))


def logo():
    # The mark stays within the middle 22 x 22 pixels (transparent around it), so
    # that even a version 1 code with 6-pixel modules keeps enough of its modules.
    body = ('<rect x="5.5" y="5.5" width="21" height="21" rx="4" fill="#FFFFFF" stroke="#E3DACF"/>\n'
            '<rect x="7.5" y="7.5" width="17" height="17" rx="3" fill="#F4EEE7"/>\n'
            f'<path d="M 10.5 22 C 12.3 17.3 15.5 12.8 21.5 10 C 20.8 14.6 17.6 18.5 13 20.3 Z" fill="{INK}"/>\n'
            '<path d="M 10.5 22 L 15.5 16" fill="none" stroke="#FFFFFF" stroke-width="0.8" stroke-linecap="round"/>\n'
            '<path d="M 10 23 L 22 23" fill="none" stroke="#BFA285" stroke-width="1" stroke-linecap="round"/>\n')
    write("102-codelogo.svg", svg(32, 32, body, "mark drawn over the centre of the pairing code"))


def close_cross():
    cross = f'<path d="M 3.5 3.5 L 8.5 8.5 M 8.5 3.5 L 3.5 8.5" fill="none" stroke="{{c}}" stroke-width="1.5" ' \
            'stroke-linecap="round"/>'
    frames = [
        f'<g>{cross.format(c=INK)}</g>',
        f'<g transform="translate(12,0)"><rect x="0" y="0" width="12" height="12" rx="3" fill="#F4EEE7"/>'
        f'{cross.format(c=INK)}</g>',
        f'<g transform="translate(24,0)"><rect x="0" y="0" width="12" height="12" rx="3" fill="#E9DFD3"/>'
        f'<g transform="translate(0,0.5)">{cross.format(c=INK)}</g></g>',
        f'<g transform="translate(36,0)" opacity="0.35">{cross.format(c=INK)}</g>',
    ]
    write("154-closesmall.svg", svg(48, 12, "\n".join(frames) + "\n", "close cross, four 12 x 12 frames"))


def change_device():
    phone = (f'<g fill="none" stroke="{INK}" stroke-width="1.3" stroke-linecap="round" stroke-linejoin="round">'
             '<rect x="15.5" y="9.5" width="9" height="15" rx="1.5"/><path d="M 19 21.5 L 21 21.5"/></g>')
    button(145, "changedevice", 86, 33, "更换设备", phone, text_x=51, note="change-device button, four 86 x 33 frames")


def device_caption():
    body = (text(0, 20, "云端输入设备", 16, TITLE, "start") + "\n" +
            f'<circle cx="5" cy="40" r="3.5" fill="#3DB86B"/>' +
            text(14, 45, "已连接", 13, ACCENT, "start") + "\n")
    write("156-devicecaption.svg", svg(144, 55, body, "device pop-up caption"))


if __name__ == "__main__":
    frame()
    header()
    placeholder()
    veil()
    message(149, "timeout", "网址超时，请点击图片刷新", CLOCK)
    message(150, "reconnecting", "正在努力重连，请稍候...", RELOAD)
    message(148, "lost", "连接已失效，请检查网络", BROKEN)
    spinner()
    logo()
    close_cross()
    change_device()
    device_caption()
