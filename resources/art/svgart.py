"""What the picture scripts share: where the SVG sources go, the UI font and
colours, the SVG wrapper, text, and the four-frame button strip (normal,
hover, pressed, disabled)."""
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "png")
FONT = "AR PL UMing CN"
INK = "#6B5A48"
TITLE = "#4E5059"
ACCENT = "#228EE5"

# Button looks: normal, hover, pressed, disabled (fill, stroke, text shift, opacity).
LOOKS = [("#FFFFFF", "#D8CBBB", 0, 1.0), ("#F4EEE7", "#BFA285", 0, 1.0),
         ("#E9DFD3", "#BFA285", 1, 1.0), ("#FFFFFF", "#D8CBBB", 0, 0.35)]
# The confirming button is blue.
BLUE_LOOKS = [("#2E96E8", "#1F7FCC", 0, 1.0), ("#4AA6EE", "#1F7FCC", 0, 1.0),
              ("#1F7FCC", "#1A6DB0", 1, 1.0), ("#2E96E8", "#1F7FCC", 0, 0.35)]


def svg(width, height, body, note):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" '
            f'width="{width}" height="{height}" viewBox="0 0 {width} {height}">\n'
            f'<!-- {note} -->\n{body}</svg>\n')


def write(name, text):
    with open(os.path.join(OUT, name), "w", encoding="utf-8") as f:
        f.write(text)


def text(x, y, s, size=12, fill=TITLE, anchor="middle", weight="normal"):
    return (f'<text x="{x}" y="{y}" font-family="{FONT}" font-size="{size}" font-weight="{weight}" '
            f'fill="{fill}" text-anchor="{anchor}">{s}</text>')


def strip(w, frames):
    """The frames side by side, each `w` wide, one per line."""
    return "".join(f'<g transform="translate({w * i},0)">{frame}</g>\n' for i, frame in enumerate(frames))


def button(pid, label, w, h, caption, icon="", looks=LOOKS, text_fill=TITLE, text_x=None, note=None):
    tx = w / 2 if text_x is None else text_x
    frames = [f'<g opacity="{opacity}">'
              f'<rect x="0.5" y="0.5" width="{w - 1}" height="{h - 1}" rx="3" fill="{fill}" stroke="{stroke}"/>'
              f'<g transform="translate(0,{dy})">{icon}'
              + text(tx, h / 2 + 4.5, caption, 12, text_fill) + '</g></g>'
              for fill, stroke, dy, opacity in looks]
    write(f"{pid}-{label}.svg", svg(4 * w, h, strip(w, frames), note or f"{caption}, four {w} x {h} frames"))
