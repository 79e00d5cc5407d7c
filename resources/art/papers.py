#!/usr/bin/env python3
"""Writes the letter paper pictures (560 x 732) and their 30 x 30 thumbnails
as SVG sources into resources/png/. Run it again after changing a design;
the build renders the SVGs. Random textures use fixed seeds, so the output is
stable.

Writing area (paper pixels): horizontal cells x 90-474, rows at y 74 + 66 r
(48 high); vertical cells in columns with right edges 476 - 69 c (48 wide),
y 79-655. The logo is drawn at (33, 680), 173 x 26. Decorations stay outside
the cells or are faint enough for ink.
"""
import math
import os
import random

W, H = 560, 732
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "png")
FONT = "AR PL UMing CN"

# Ruling that matches the cells: lines halfway between rows / columns.
ROW_LINES = [65 + 66 * k for k in range(10)]            # 65 ... 659
COLUMN_LINES = [486.5 - 69 * k for k in range(7)]       # 486.5 ... 72.5


def svg(width, height, body):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" '
            f'width="{width}" height="{height}" viewBox="0 0 {width} {height}">\n{body}</svg>\n')


def write(name, width, height, body):
    with open(os.path.join(OUT, name), "w", encoding="utf-8") as f:
        f.write(svg(width, height, body))


def f(v):
    return f"{v:.1f}".rstrip("0").rstrip(".")


def rect(x, y, w, h, fill="none", stroke=None, sw=1, opacity=None, extra=""):
    s = f'<rect x="{f(x)}" y="{f(y)}" width="{f(w)}" height="{f(h)}" fill="{fill}"'
    if stroke:
        s += f' stroke="{stroke}" stroke-width="{f(sw)}"'
    if opacity is not None:
        s += f' opacity="{opacity}"'
    return s + f"{extra}/>\n"


def line(x1, y1, x2, y2, stroke, sw=1, opacity=None):
    s = f'<path d="M {f(x1)} {f(y1)} L {f(x2)} {f(y2)}" fill="none" stroke="{stroke}" stroke-width="{f(sw)}"'
    if opacity is not None:
        s += f' stroke-opacity="{opacity}"'
    return s + "/>\n"


def path(d, fill="none", stroke=None, sw=1, opacity=None, cap="round"):
    s = f'<path d="{d}" fill="{fill}"'
    if stroke:
        s += f' stroke="{stroke}" stroke-width="{f(sw)}" stroke-linecap="{cap}" stroke-linejoin="round"'
    if opacity is not None:
        s += f' opacity="{opacity}"'
    return s + "/>\n"


def text(x, y, content, size, fill, anchor="middle", extra=""):
    return (f'<text x="{f(x)}" y="{f(y)}" font-family="{FONT}" font-size="{size}" fill="{fill}" '
            f'text-anchor="{anchor}"{extra}>{content}</text>\n')


def fibres(rng, count, colour, opacity, box=(0, 0, W, H), length=(6, 26), width=(0.4, 0.9)):
    """Short curved fibres of handmade paper."""
    x0, y0, x1, y1 = box
    out = [f'<g fill="none" stroke="{colour}" stroke-linecap="round" opacity="{opacity}">\n']
    for _ in range(count):
        x, y = rng.uniform(x0, x1), rng.uniform(y0, y1)
        a = rng.uniform(0, math.pi)
        n = rng.uniform(*length)
        bend = rng.uniform(-0.5, 0.5) * n
        ex, ey = x + math.cos(a) * n, y + math.sin(a) * n
        cx, cy = (x + ex) / 2 - math.sin(a) * bend, (y + ey) / 2 + math.cos(a) * bend
        out.append(f'<path d="M {f(x)} {f(y)} Q {f(cx)} {f(cy)} {f(ex)} {f(ey)}" '
                   f'stroke-width="{f(rng.uniform(*width))}"/>\n')
    out.append("</g>\n")
    return "".join(out)


def mottle(rng, count, colour, opacity, radius=(30, 90)):
    """Large soft blotches that make a ground look aged or handmade: each is a
    stack of faint ellipses, so it has no visible edge."""
    out = [f'<g fill="{colour}">\n']
    for _ in range(count):
        r = rng.uniform(*radius)
        cx, cy, squash = rng.uniform(0, W), rng.uniform(0, H), rng.uniform(0.5, 1)
        o = rng.uniform(0.3, 1) * opacity / 5
        for k in range(5):
            rr = r * (1 - k * 0.18)
            out.append(f'<ellipse cx="{f(cx)}" cy="{f(cy)}" rx="{f(rr)}" ry="{f(rr * squash)}" opacity="{f(o)}"/>\n')
    out.append("</g>\n")
    return "".join(out)


def blossom(cx, cy, r, petal="#E9899B", centre="#FFF4E8", stamen="#B8412C", rot=0.0, opacity=1.0):
    """A five-petal plum blossom."""
    out = [f'<g opacity="{opacity}">\n']
    for i in range(5):
        a = rot + i * 2 * math.pi / 5
        px, py = cx + math.cos(a) * r * 0.55, cy + math.sin(a) * r * 0.55
        out.append(f'<circle cx="{f(px)}" cy="{f(py)}" r="{f(r * 0.52)}" fill="{petal}"/>\n')
    out.append(f'<circle cx="{f(cx)}" cy="{f(cy)}" r="{f(r * 0.34)}" fill="{centre}"/>\n')
    for i in range(7):
        a = rot + i * 2 * math.pi / 7 + 0.2
        ex, ey = cx + math.cos(a) * r * 0.42, cy + math.sin(a) * r * 0.42
        out.append(line(cx, cy, ex, ey, stamen, max(0.4, r * 0.05)))
        out.append(f'<circle cx="{f(ex)}" cy="{f(ey)}" r="{f(max(0.5, r * 0.07))}" fill="{stamen}"/>\n')
    out.append("</g>\n")
    return "".join(out)


def bud(cx, cy, r, colour="#D9667D"):
    return f'<circle cx="{f(cx)}" cy="{f(cy)}" r="{f(r)}" fill="{colour}"/>\n'


def heart_d(cx, cy, s):
    """A heart of width about 2 s whose point is at (cx, cy + s)."""
    return (f"M {f(cx)} {f(cy + s)} "
            f"C {f(cx - s * 1.1)} {f(cy + s * 0.2)} {f(cx - s * 1.05)} {f(cy - s * 0.85)} {f(cx - s * 0.5)} {f(cy - s * 0.85)} "
            f"C {f(cx - s * 0.2)} {f(cy - s * 0.85)} {f(cx)} {f(cy - s * 0.6)} {f(cx)} {f(cy - s * 0.4)} "
            f"C {f(cx)} {f(cy - s * 0.6)} {f(cx + s * 0.2)} {f(cy - s * 0.85)} {f(cx + s * 0.5)} {f(cy - s * 0.85)} "
            f"C {f(cx + s * 1.05)} {f(cy - s * 0.85)} {f(cx + s * 1.1)} {f(cy + s * 0.2)} {f(cx)} {f(cy + s)} Z")


def ridge(rng, x0, x1, base, height, peaks, step=6):
    """Mountain silhouette closed at the bottom of the paper."""
    centres = [(rng.uniform(x0, x1), rng.uniform(0.5, 1) * height, rng.uniform(40, 110)) for _ in range(peaks)]
    pts = []
    x = x0
    while x <= x1 + step:
        rise = max(ph * math.exp(-((x - px) / pw) ** 2) for px, ph, pw in centres)
        t = min(1.0, max(0.0, (x - x0) / 90))
        y = base + (H - base) * (1 - t) - rise * t + rng.uniform(-1.2, 1.2)
        pts.append((x, y))
        x += step
    d = f"M {f(x0)} {f(H)} " + " ".join(f"L {f(px)} {f(py)}" for px, py in pts) + f" L {f(x1 + step)} {f(H)} Z"
    return d


def cloud(cx, cy, s, colour, opacity=1.0, flip=False):
    """An auspicious cloud: three curls on a common base."""
    k = -1 if flip else 1
    def X(v):
        return cx + k * v * s
    def Y(v):
        return cy + v * s
    d = (f"M {f(X(-1.6))} {f(Y(0.5))} "
         f"C {f(X(-2.1))} {f(Y(0.1))} {f(X(-1.7))} {f(Y(-0.6))} {f(X(-1.05))} {f(Y(-0.35))} "
         f"C {f(X(-1.0))} {f(Y(-1.2))} {f(X(0.05))} {f(Y(-1.35))} {f(X(0.25))} {f(Y(-0.6))} "
         f"C {f(X(0.7))} {f(Y(-1.1))} {f(X(1.55))} {f(Y(-0.7))} {f(X(1.3))} {f(Y(-0.05))} "
         f"C {f(X(1.9))} {f(Y(0.0))} {f(X(1.9))} {f(Y(0.5))} {f(X(1.4))} {f(Y(0.5))} Z")
    curls = (f"M {f(X(-1.05))} {f(Y(-0.35))} C {f(X(-0.8))} {f(Y(0.05))} {f(X(-0.35))} {f(Y(-0.1))} {f(X(-0.45))} {f(Y(-0.4))} "
             f"M {f(X(0.25))} {f(Y(-0.6))} C {f(X(0.45))} {f(Y(-0.15))} {f(X(0.95))} {f(Y(-0.25))} {f(X(0.8))} {f(Y(-0.6))} "
             f"M {f(X(-1.5))} {f(Y(0.5))} L {f(X(1.4))} {f(Y(0.5))}")
    return (f'<g opacity="{opacity}">\n' + path(d, fill=colour) +
            path(curls, stroke="#FFF9F0", sw=max(0.5, s * 0.09)) + "</g>\n")


def seal(x, y, size, chars, colour="#B8412C", opacity=0.9):
    """A square red seal with white characters (two on one line, four in two)."""
    out = [f'<g opacity="{opacity}">\n', rect(x, y, size, size, fill=colour, extra=' rx="2" ry="2"')]
    out.append(rect(x + size * 0.08, y + size * 0.08, size * 0.84, size * 0.84, stroke="#FFF6EE", sw=max(0.6, size * 0.03)))
    if len(chars) == 4:
        fs = size * 0.36
        # Seals read top to bottom, right column first.
        for i, ch in enumerate(chars):
            col = 1 - i // 2
            row = i % 2
            out.append(text(x + size * (0.3 + 0.4 * col), y + size * (0.44 + 0.38 * row), ch, f(fs), "#FFF6EE"))
    else:
        fs = size * 0.62 if len(chars) == 1 else size * 0.4
        for i, ch in enumerate(chars):
            yy = y + size * (0.72 if len(chars) == 1 else 0.45 + 0.4 * i)
            out.append(text(x + size / 2, yy, ch, f(fs), "#FFF6EE"))
    out.append("</g>\n")
    return "".join(out)


# ---------------------------------------------------------------- papers

def blank():
    rng = random.Random(123)
    body = rect(0, 0, W, H, fill="#FCFAF5")
    body += fibres(rng, 260, "#D8CAB3", 0.22)
    body += rect(22.5, 22.5, W - 45, H - 45, stroke="#EADFCF", sw=1)
    return body


def ruled_ground(seed):
    rng = random.Random(seed)
    body = rect(0, 0, W, H, fill="#FDFBF4")
    body += fibres(rng, 180, "#E3D5C0", 0.2)
    return body


RED = "#C4513E"


def ruled_horizontal():
    body = ruled_ground(124)
    body += line(62, 52, 498, 52, RED, 1.6, 0.85)
    for y in ROW_LINES:
        body += line(62, y + 0.5, 498, y + 0.5, RED, 0.9, 0.75)
    body += line(62, 663.5, 498, 663.5, RED, 0.6, 0.75)
    # A short head margin line on the left, as on ruled letter pads.
    body += line(76.5, 52, 76.5, 663.5, RED, 0.6, 0.45)
    body += text(498, 40, "信 笺", 12, RED, anchor="end", extra=' opacity="0.7" letter-spacing="2"')
    return body


def ruled_vertical():
    body = ruled_ground(157)
    left, right, top, bottom = COLUMN_LINES[-1], COLUMN_LINES[0], 62.5, 671.5
    body += rect(left - 5, top - 5, right - left + 10, bottom - top + 10, stroke=RED, sw=2, opacity="0.85")
    body += rect(left, top, right - left, bottom - top, stroke=RED, sw=0.9, opacity="0.8")
    for x in COLUMN_LINES[1:-1]:
        body += line(x, top, x, bottom, RED, 0.9, 0.75)
    body += text(right + 4, 40, "信 笺", 12, RED, anchor="end", extra=' opacity="0.7"')
    return body


BROWN = "#5E4630"


def aged_ground(seed):
    rng = random.Random(seed)
    body = rect(0, 0, W, H, fill="#EFE1C2")
    body += mottle(rng, 40, "#E2CFA6", 0.5, radius=(40, 140))
    body += mottle(rng, 22, "#F6EBD2", 0.45, radius=(30, 90))
    # Foxing: small brown spots of old paper.
    body += '<g fill="#A07A4A">\n'
    for _ in range(70):
        r = rng.uniform(0.6, 3.2)
        body += (f'<circle cx="{f(rng.uniform(0, W))}" cy="{f(rng.uniform(0, H))}" r="{f(r)}" '
                 f'opacity="{f(rng.uniform(0.05, 0.16))}"/>\n')
    body += "</g>\n"
    body += fibres(rng, 220, "#B59A6E", 0.22)
    # Darker, worn edges.
    for i, o in enumerate((0.16, 0.1, 0.06, 0.035)):
        body += rect(2 + i * 3, 2 + i * 3, W - 4 - i * 6, H - 4 - i * 6, stroke="#9C7A4C", sw=4, opacity=f(o))
    return body


def book_frame(left, top, right, bottom):
    """Thick outer and thin inner rule of a woodblock page."""
    body = rect(left - 5.5, top - 5.5, right - left + 11, bottom - top + 11, stroke=BROWN, sw=3.2, opacity="0.85")
    body += rect(left, top, right - left, bottom - top, stroke=BROWN, sw=0.9, opacity="0.8")
    return body


def ancient_horizontal():
    body = aged_ground(125)
    left, right, top, bottom = 66.5, 493.5, ROW_LINES[0] + 0.5, ROW_LINES[-1] + 0.5
    body += book_frame(left, top, right, bottom)
    for y in ROW_LINES[1:-1]:
        body += line(left, y + 0.5, right, y + 0.5, BROWN, 0.8, 0.6)
    body += seal(486, 682, 34, "藏书", opacity=0.82)
    return body


def ancient_vertical():
    body = aged_ground(158)
    left, right, top, bottom = COLUMN_LINES[-1], COLUMN_LINES[0], 64.5, 669.5
    body += book_frame(left, top, right, bottom)
    for x in COLUMN_LINES[1:-1]:
        body += line(x, top, x, bottom, BROWN, 0.8, 0.6)
    # The small ear box above the frame where a woodblock page names its chapter.
    body += rect(left - 5.5, top - 33, 26, 27.5, stroke=BROWN, sw=0.9, opacity="0.7")
    body += text(left + 7.5, top - 13, "笺", 15, BROWN, extra=' opacity="0.75"')
    body += seal(486, 682, 34, "藏书", opacity=0.82)
    return body


def classic():
    """Ink-wash landscape along the foot of the paper."""
    rng = random.Random(126)
    body = rect(0, 0, W, H, fill="#FBF7EE")
    body += fibres(rng, 200, "#DDD0BA", 0.2)
    # Far hills: pale and high on the right only, low under the writing.
    for layer, (x0, x1, base, height, peaks, colour, opacity) in enumerate((
            (230, 560, 700, 60, 4, "#7C8A8C", 0.06),
            (300, 560, 712, 80, 3, "#5F6B6C", 0.07),
            (236, 560, 732, 40, 5, "#3E4647", 0.09),
    )):
        d = ridge(rng, x0, x1, base, height, peaks)
        # Stacked copies darken the foot of each hill like a wash.
        for i in range(5):
            body += f'<g transform="translate(0 {i * 7})">' + path(d, fill=colour, opacity=f(opacity)) + "</g>\n"
    # A tall peak in the right margin, clear of the cells.
    d = ("M 478 732 L 484 610 C 490 560 500 520 512 470 C 518 450 526 440 532 452 "
         "C 540 480 548 520 560 540 L 560 732 Z")
    for i in range(6):
        body += f'<g transform="translate(0 {i * 12})">' + path(d, fill="#46504F", opacity=f(0.05 + 0.01 * i)) + "</g>\n"
    # A boat, birds.
    body += path("M 380 712 Q 398 720 418 712 L 414 716 Q 398 722 384 716 Z", fill="#3A403E", opacity=0.5)
    body += line(399, 712, 399, 700, "#3A403E", 0.8, 0.5)
    for bx, by, s in ((420, 30, 5), (436, 22, 4), (448, 36, 3.5)):
        body += path(f"M {f(bx - s)} {f(by - s * 0.4)} Q {f(bx - s * 0.4)} {f(by - s * 0.5)} {f(bx)} {f(by)} "
                     f"Q {f(bx + s * 0.4)} {f(by - s * 0.5)} {f(bx + s)} {f(by - s * 0.4)}",
                     stroke="#3A403E", sw=1, opacity=0.55)
    body += f'<circle cx="506" cy="42" r="17" fill="#D9735F" opacity="0.35"/>\n'
    body += seal(494, 84, 24, "墨笺", opacity=0.8)
    return body


def romantic():
    """A branch of plum blossom over the top right corner."""
    rng = random.Random(127)
    body = rect(0, 0, W, H, fill="#FFF8F6")
    body += fibres(rng, 160, "#F0D8D4", 0.3)
    ink = "#3D2E2A"
    branches = [
        ("M 568 6 C 520 14 470 18 420 36 C 395 45 370 44 340 38", 6.5),
        ("M 470 20 C 450 8 430 4 404 6", 3),
        ("M 420 36 C 412 50 398 58 378 62", 2.4),
        ("M 560 16 C 540 40 528 70 522 110 C 518 150 528 190 520 240", 5),
        ("M 524 120 C 536 140 548 150 558 152", 2.5),
        ("M 522 190 C 506 205 498 222 494 246", 2.2),
        ("M 340 38 C 320 34 300 36 282 44", 2),
    ]
    for d, w in branches:
        body += path(d, stroke=ink, sw=w, opacity=0.85)
    flowers = [(352, 30, 11, 0.2), (408, 10, 9, 1.0), (432, 40, 12, 0.6), (470, 28, 10, 1.3), (382, 58, 8, 0.9),
               (296, 36, 9, 0.4), (534, 78, 12, 0.1), (516, 140, 10, 0.8), (548, 150, 9, 0.3), (530, 206, 11, 1.1),
               (498, 238, 9, 0.5), (540, 36, 10, 0.9)]
    for cx, cy, r, rot in flowers:
        body += blossom(cx, cy, r, rot=rot)
    for cx, cy, r in ((320, 30, 3.5), (444, 14, 3), (512, 100, 3.5), (526, 250, 3), (392, 66, 3), (286, 46, 3)):
        body += bud(cx, cy, r)
    # Falling petals in the right margin and at the foot.
    for px, py, s, a in ((506, 330, 5, 20), (528, 420, 4, -30), (498, 520, 4.5, 60), (540, 600, 5, 10),
                         (470, 700, 4, -40), (420, 716, 3.5, 30), (520, 690, 4.5, 75)):
        body += (f'<ellipse cx="{px}" cy="{py}" rx="{s}" ry="{f(s * 0.62)}" fill="#EE9DAC" opacity="0.75" '
                 f'transform="rotate({a} {px} {py})"/>\n')
    return body


def blessing():
    """Red diamond with the character of good fortune, clouds in the corners."""
    rng = random.Random(128)
    red = "#C8372D"
    body = rect(0, 0, W, H, fill="#FFF8EE")
    body += fibres(rng, 150, "#EBD9C0", 0.25)
    body += rect(14.5, 14.5, W - 29, H - 29, stroke=red, sw=1.6, opacity="0.75")
    body += rect(19.5, 19.5, W - 39, H - 39, stroke=red, sw=0.7, opacity="0.6")
    body += (f'<rect x="258" y="14" width="44" height="44" fill="{red}" transform="rotate(45 280 36)"/>\n')
    body += (f'<rect x="261.5" y="17.5" width="37" height="37" fill="none" stroke="#F4CF7E" stroke-width="1" '
             f'transform="rotate(45 280 36)"/>\n')
    body += text(280, 47, "福", 30, "#F6D27F")
    body += cloud(70, 48, 13, red, 0.85)
    body += cloud(490, 48, 13, red, 0.85, flip=True)
    body += cloud(506, 690, 11, red, 0.7, flip=True)
    body += cloud(44, 400, 7, red, 0.35)
    body += cloud(516, 400, 7, red, 0.35, flip=True)
    return body


def texture():
    """Handmade paper with ink bamboo along the right edge."""
    rng = random.Random(129)
    body = rect(0, 0, W, H, fill="#F2EBDD")
    body += mottle(rng, 50, "#E8DDC8", 0.55, radius=(20, 70))
    body += mottle(rng, 30, "#F8F3E8", 0.55, radius=(15, 50))
    body += fibres(rng, 700, "#BFAE8E", 0.28, length=(8, 40), width=(0.3, 0.8))
    body += fibres(rng, 200, "#FFFFFF", 0.45, length=(6, 24), width=(0.5, 1.2))
    ink = "#263129"

    def stalk(x, top, bottom, width, opacity, nodes):
        out = ""
        ys = [bottom - (bottom - top) * i / nodes for i in range(nodes + 1)]
        for a, b in zip(ys, ys[1:]):
            out += rect(x - width / 2, b + 2, width, a - b - 4, fill=ink, opacity=f(opacity), extra=' rx="1.5" ry="1.5"')
            out += path(f"M {f(x - width / 2 - 1.5)} {f(b + 1)} Q {f(x)} {f(b + 3.5)} {f(x + width / 2 + 1.5)} {f(b + 1)}",
                        stroke=ink, sw=1.4, opacity=opacity)
        return out

    body += stalk(550, 330, 740, 6, 0.35, 6)
    body += stalk(530, 220, 740, 8, 0.8, 7)

    def leaf(x, y, length, angle, opacity):
        a = math.radians(angle)
        ex, ey = x + math.cos(a) * length, y + math.sin(a) * length
        nx, ny = -math.sin(a) * length * 0.22, math.cos(a) * length * 0.22
        mx, my = x + math.cos(a) * length * 0.35, y + math.sin(a) * length * 0.35
        d = (f"M {f(x)} {f(y)} Q {f(mx + nx)} {f(my + ny)} {f(ex)} {f(ey)} "
             f"Q {f(mx - nx * 0.6)} {f(my - ny * 0.6)} {f(x)} {f(y)} Z")
        return path(d, fill=ink, opacity=opacity)

    # Leaves hang from the nodes down and to the left, staying right of the cells.
    for x, y, length, angle, o in ((528, 294, 46, 165, 0.85), (528, 297, 40, 140, 0.8), (528, 296, 34, 118, 0.75),
                                   (532, 294, 36, 35, 0.8), (528, 368, 44, 158, 0.75), (528, 370, 36, 128, 0.7),
                                   (548, 402, 34, 150, 0.4), (548, 404, 28, 120, 0.35), (532, 222, 34, 30, 0.75),
                                   (528, 224, 40, 150, 0.8), (528, 222, 30, 200, 0.7), (548, 332, 30, 60, 0.35),
                                   (528, 516, 42, 160, 0.7), (528, 518, 34, 132, 0.65)):
        body += leaf(x, y, length, angle, o)
    body += seal(488, 640, 22, "竹", opacity=0.8)
    return body


def postmark():
    """Airmail letter paper with a stamp and its postmark."""
    rng = random.Random(130)
    body = rect(0, 0, W, H, fill="#FAF8F2")
    body += fibres(rng, 150, "#DCD6C8", 0.22)
    # Airmail border: red and blue slanted bars.
    red, blue = "#CF3F36", "#2D5CA6"
    band, inset = 9, 8
    body += '<g opacity="0.9">\n'
    i = 0
    pos = -20
    while pos < W + 20:
        colour = red if i % 2 == 0 else blue
        for y0 in (inset, H - inset - band):
            body += path(f"M {f(pos)} {f(y0 + band)} L {f(pos + 14)} {f(y0 + band)} L {f(pos + 14 + band)} {f(y0)} "
                         f"L {f(pos + band)} {f(y0)} Z", fill=colour)
        pos += 22
        i += 1
    i = 0
    pos = -20
    while pos < H + 20:
        colour = red if i % 2 == 0 else blue
        for x0 in (inset, W - inset - band):
            body += path(f"M {f(x0)} {f(pos + band)} L {f(x0)} {f(pos + band + 14)} L {f(x0 + band)} {f(pos + 14)} "
                         f"L {f(x0 + band)} {f(pos)} Z", fill=colour)
        pos += 22
        i += 1
    body += "</g>\n"
    # Clear corners so bars meet cleanly, then the inner paper.
    body += rect(inset + band + 3, inset + band + 3, W - 2 * (inset + band + 3), H - 2 * (inset + band + 3), fill="#FAF8F2")
    body += fibres(random.Random(1300), 140, "#DCD6C8", 0.22, box=(20, 20, W - 20, H - 20))
    # The stamp: perforated white edge, a small landscape, a value.
    sx, sy, sw_, sh = 484, 30, 52, 64
    body += rect(sx + 2, sy + 2, sw_, sh, fill="#000000", opacity="0.08")
    body += rect(sx, sy, sw_, sh, fill="#FFFFFF")
    for k in range(0, 14):
        body += f'<circle cx="{f(sx + 2 + k * 4)}" cy="{sy}" r="1.3" fill="#FAF8F2"/>\n'
        body += f'<circle cx="{f(sx + 2 + k * 4)}" cy="{sy + sh}" r="1.3" fill="#FAF8F2"/>\n'
    for k in range(0, 17):
        body += f'<circle cx="{sx}" cy="{f(sy + 2 + k * 4)}" r="1.3" fill="#FAF8F2"/>\n'
        body += f'<circle cx="{sx + sw_}" cy="{f(sy + 2 + k * 4)}" r="1.3" fill="#FAF8F2"/>\n'
    body += rect(sx + 5, sy + 5, sw_ - 10, sh - 20, fill="#BFDCEB")
    body += f'<circle cx="{sx + 32}" cy="{sy + 17}" r="6" fill="#E6684E"/>\n'
    body += path(f"M {sx + 5} {sy + 49} L {sx + 16} {sy + 30} L {sx + 24} {sy + 40} L {sx + 32} {sy + 27} "
                 f"L {sx + 47} {sy + 49} Z", fill="#3F7A5A")
    body += path(f"M {sx + 5} {sy + 49} L {sx + 14} {sy + 38} L {sx + 22} {sy + 49} Z", fill="#2E5E45")
    body += text(sx + 14, sy + 59, "8分", 8, "#8C2D22")
    body += text(sx + 38, sy + 59, "邮政", 7, "#4E5059")
    # Postmark: double ring, date band and wavy cancel lines.
    ink = "#3C3F46"
    cx, cy = 452, 46
    body += f'<g opacity="0.62" fill="none" stroke="{ink}">\n'
    body += f'<circle cx="{cx}" cy="{cy}" r="25" stroke-width="1.6"/>\n<circle cx="{cx}" cy="{cy}" r="20.5" stroke-width="0.8"/>\n'
    body += f'<path d="M {cx - 20} {cy - 6} L {cx + 20} {cy - 6} M {cx - 20} {cy + 6} L {cx + 20} {cy + 6}" stroke-width="0.9"/>\n'
    for k in range(4):
        y0 = 28 + k * 8
        d = f"M 300 {y0}"
        for s in range(7):
            x = 300 + s * 18
            d += f" q 4.5 -4 9 0 q 4.5 4 9 0"
        body += f'<path d="{d}" stroke-width="1.3"/>\n'
    body += "</g>\n"
    body += f'<g opacity="0.62">\n' + text(cx, cy + 3.5, "2024·05·20", 8, ink) + text(cx, cy - 9.5, "墨笺", 7, ink)
    body += text(cx, cy + 17, "寄", 7, ink) + "</g>\n"
    body += text(36, 48, "PAR AVION · 航空", 11, blue, anchor="start",
                 extra=' font-weight="bold" opacity="0.8" letter-spacing="1"')
    return body


def love():
    """Pale rose paper with hearts in the margins."""
    rng = random.Random(131)
    body = rect(0, 0, W, H, fill="#FFF4F5")
    body += fibres(rng, 140, "#F2D3D8", 0.3)
    colours = ["#F3A6B6", "#EC8197", "#F7C3CD", "#E36A84"]
    spots = [(70, 28, 7), (30, 100, 6), (520, 30, 8), (498, 56, 5), (540, 96, 10),
             (42, 300, 6), (30, 420, 8), (52, 560, 5), (520, 300, 7), (538, 460, 5), (510, 560, 8),
             (130, 30, 5), (200, 46, 4), (360, 30, 5), (430, 46, 6), (260, 22, 6), (44, 200, 4), (530, 200, 4)]
    for i, (x, y, s) in enumerate(spots):
        body += path(heart_d(x, y, s), fill=colours[i % 4], opacity=f(rng.uniform(0.55, 0.9)))
    # A cluster in the top left corner.
    body += path(heart_d(38, 42, 16), fill="#EC8197", opacity=0.85)
    body += path(heart_d(60, 56, 9), fill="#F7C3CD", opacity=0.95)
    body += path(heart_d(58, 52, 9), stroke="#E36A84", sw=1.2, opacity=0.7)
    # A trail of dots leading to two hearts at the foot on the right.
    for k in range(14):
        t = k / 13
        x = 250 + t * 200
        y = 712 - math.sin(t * math.pi * 1.5) * 10
        body += f'<circle cx="{f(x)}" cy="{f(y)}" r="{f(1 + t * 1.2)}" fill="#EC8197" opacity="0.6"/>\n'
    body += path(heart_d(484, 694, 17), fill="#E8647F", opacity=0.85)
    body += path(heart_d(513, 682, 12), stroke="#E8647F", sw=1.6, opacity=0.85)
    return body


# ---------------------------------------------------------------- thumbnails

def thumb(body):
    return body


def t_blank():
    return rect(0, 0, 30, 30, fill="#FCFAF5") + rect(3.5, 3.5, 23, 23, stroke="#E3D6C4")


def t_ruled():
    b = rect(0, 0, 30, 30, fill="#FDFBF4") + line(4, 5.5, 26, 5.5, RED, 1.2)
    for y in (10.5, 15.5, 20.5, 25.5):
        b += line(4, y, 26, y, RED, 0.8, 0.8)
    return b


def t_ancient():
    b = rect(0, 0, 30, 30, fill="#EBDBB8") + rect(3.5, 3.5, 23, 23, stroke=BROWN, sw=1.6)
    for x in (9.5, 14.5, 19.5):
        b += line(x, 4, x, 26, BROWN, 0.7, 0.7)
    return b + rect(22, 21, 6, 6, fill="#B8412C", opacity="0.85")


def t_classic():
    b = rect(0, 0, 30, 30, fill="#FBF7EE")
    b += path("M 0 30 L 0 24 C 5 20 8 22 11 18 C 14 14 17 20 21 13 C 24 9 27 15 30 17 L 30 30 Z", fill="#59625F", opacity=0.35)
    b += path("M 0 30 L 0 27 C 6 24 12 27 18 23 C 22 21 26 25 30 24 L 30 30 Z", fill="#3E4647", opacity=0.5)
    return b + f'<circle cx="23" cy="7" r="3.5" fill="#D9735F" opacity="0.6"/>\n'


def t_romantic():
    b = rect(0, 0, 30, 30, fill="#FFF8F6")
    b += path("M 31 2 C 22 5 16 6 8 11 M 26 4 C 24 10 25 16 22 24", stroke="#3D2E2A", sw=1.3, opacity=0.85)
    for cx, cy, r in ((10, 10, 4.2), (19, 6, 3.8), (24, 14, 4), (22, 23, 3.4)):
        b += blossom(cx, cy, r)
    return b


def t_blessing():
    b = rect(0, 0, 30, 30, fill="#FFF8EE") + rect(1.5, 1.5, 27, 27, stroke="#C8372D", sw=1)
    b += '<rect x="7" y="7" width="16" height="16" fill="#C8372D" transform="rotate(45 15 15)"/>\n'
    return b + text(15, 20, "福", 12, "#F6D27F")


def t_texture():
    rng = random.Random(138)
    b = rect(0, 0, 30, 30, fill="#F2EBDD") + fibres(rng, 40, "#BFAE8E", 0.5, box=(0, 0, 30, 30), length=(2, 6), width=(0.3, 0.6))
    b += rect(18, 2, 4, 28, fill="#263129", opacity="0.8") + line(17, 11, 23, 11, "#F2EBDD", 1) + line(17, 21, 23, 21, "#F2EBDD", 1)
    b += path("M 18 10 Q 12 8 5 12 Q 12 10 18 11 Z M 18 18 Q 11 18 6 23 Q 12 19 18 19 Z", fill="#263129", opacity=0.8)
    return b


def t_postmark():
    b = rect(0, 0, 30, 30, fill="#FAF8F2")
    for k in range(-2, 8):
        colour = "#CF3F36" if k % 2 == 0 else "#2D5CA6"
        x = k * 5
        for y0 in (0, 26):
            b += path(f"M {x} {y0 + 4} L {x + 3} {y0 + 4} L {x + 7} {y0} L {x + 4} {y0} Z", fill=colour)
    b += rect(17, 9, 10, 13, fill="#FFFFFF", stroke="#C9C2B4", sw=0.6) + rect(18.5, 10.5, 7, 7, fill="#BFDCEB")
    b += path("M 18.5 17.5 L 21 13.5 L 23 15.5 L 25.5 12.5 L 25.5 17.5 Z", fill="#3F7A5A")
    b += path("M 3 12 q 2 -1.5 4 0 q 2 1.5 4 0 M 3 16 q 2 -1.5 4 0 q 2 1.5 4 0 M 3 20 q 2 -1.5 4 0 q 2 1.5 4 0",
              stroke="#3C3F46", sw=0.7, opacity=0.6)
    b += f'<circle cx="15" cy="16" r="4.5" fill="none" stroke="#3C3F46" stroke-width="0.9" opacity="0.7"/>\n'
    return b


def t_love():
    return rect(0, 0, 30, 30, fill="#FFF4F5") + path(heart_d(15, 14, 9), fill="#E8647F", opacity=0.9) + \
        path(heart_d(24, 7, 3.5), fill="#F3A6B6")


PAPERS = [
    ("123-paper-blank", blank), ("124-paper-ruled", ruled_horizontal), ("157-paper-ruledcols", ruled_vertical),
    ("125-paper-ancient", ancient_horizontal), ("158-paper-ancientcols", ancient_vertical),
    ("126-paper-classic", classic), ("127-paper-romantic", romantic), ("128-paper-blessing", blessing),
    ("129-paper-texture", texture), ("130-paper-postmark", postmark), ("131-paper-love", love),
]
THUMBS = [
    ("132-thumb-blank", t_blank), ("133-thumb-ruled", t_ruled), ("134-thumb-ancient", t_ancient),
    ("135-thumb-classic", t_classic), ("136-thumb-romantic", t_romantic), ("137-thumb-blessing", t_blessing),
    ("138-thumb-texture", t_texture), ("139-thumb-postmark", t_postmark), ("140-thumb-love", t_love),
]

if __name__ == "__main__":
    for name, make in PAPERS:
        write(name + ".svg", W, H, make())
    for name, make in THUMBS:
        write(name + ".svg", 30, 30, make())
