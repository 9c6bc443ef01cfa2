#!/usr/bin/env python3
"""Draws the program's icons (our own art) as PNG files into resources/icons.

Shapes are rendered with 4x4 supersampling for smooth edges; run it again after changing a shape.
"""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "icons")
SS = 4


def png(path, w, h, pixels):
    raw = b"".join(b"\x00" + bytes(pixels[y * w * 4:(y + 1) * w * 4]) for y in range(h))

    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def render(w, h, layers):
    """layers: list of (inside(x, y) -> bool, (r, g, b, a)); later layers paint over earlier ones."""
    px = [0] * (w * h * 4)
    for y in range(h):
        for x in range(w):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    fx = x + (sx + 0.5) / SS
                    fy = y + (sy + 0.5) / SS
                    col = None
                    for inside, c in layers:
                        if inside(fx, fy):
                            col = c
                    if col:
                        a = col[3] / 255.0
                        for i in range(3):
                            acc[i] += col[i] * a
                        acc[3] += a
            n = SS * SS
            alpha = acc[3] / n
            if alpha > 0:
                for i in range(3):
                    px[(y * w + x) * 4 + i] = int(round(acc[i] / acc[3]))
                px[(y * w + x) * 4 + 3] = int(round(alpha * 255))
    return px


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 <= math.hypot(x - cx, y - cy) <= r1


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) <= r


def poly(points):
    def inside(x, y):
        c = False
        n = len(points)
        for i in range(n):
            x1, y1 = points[i]
            x2, y2 = points[(i + 1) % n]
            if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
                c = not c
        return c
    return inside


def thick_line(x1, y1, x2, y2, t):
    def inside(x, y):
        dx, dy = x2 - x1, y2 - y1
        L = dx * dx + dy * dy
        u = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / L))
        return math.hypot(x - (x1 + u * dx), y - (y1 + u * dy)) <= t / 2
    return inside


ACCENT = (61, 174, 233, 255)     # #3daee9
FRAME = (118, 121, 124, 255)     # #76797C
TEXT = (239, 240, 241, 255)      # #eff0f1
DIM = (90, 96, 102, 255)
DIM_ACCENT = (44, 128, 172, 255)
BG = (25, 35, 45, 255)


def gear(cx, cy, r_in, r_out, teeth):
    def inside(x, y):
        ang = math.atan2(y - cy, x - cx)
        d = math.hypot(x - cx, y - cy)
        phase = (ang * teeth / (2 * math.pi)) % 1.0
        return d <= (r_out if phase < 0.5 else r_in)
    return inside


def main():
    os.makedirs(OUT, exist_ok=True)
    S = 64
    # Logo: a geared joint with an arc arrow.
    png(os.path.join(OUT, "logo.png"), S, S, render(S, S, [
        (gear(32, 32, 22, 27, 12), ACCENT),
        (disc(32, 32, 17), BG),
        (ring(32, 32, 9, 13), TEXT),
        (disc(32, 32, 4), ACCENT),
    ]))
    s = 16
    for name, layers in {
        "checkbox_unchecked": [(rect(2, 2, 14, 14), FRAME), (rect(3, 3, 13, 13), BG)],
        "checkbox_checked": [(rect(2, 2, 14, 14), ACCENT), (rect(3, 3, 13, 13), BG),
                             (thick_line(4.5, 8.5, 7, 11, 2), ACCENT), (thick_line(7, 11, 11.8, 5, 2), ACCENT)],
        "checkbox_disabled": [(rect(2, 2, 14, 14), DIM), (rect(3, 3, 13, 13), BG)],
        # Checked but not clickable (read-only bit boxes): the tick stays visible, a little dimmer.
        "checkbox_checked_disabled": [(rect(2, 2, 14, 14), DIM_ACCENT), (rect(3, 3, 13, 13), BG),
                                      (thick_line(4.5, 8.5, 7, 11, 2), DIM_ACCENT),
                                      (thick_line(7, 11, 11.8, 5, 2), DIM_ACCENT)],
        "radio_checked_disabled": [(ring(8, 8, 5.2, 6.5), DIM_ACCENT), (disc(8, 8, 3), DIM_ACCENT)],
        "radio_unchecked": [(ring(8, 8, 5.2, 6.5), FRAME)],
        "radio_checked": [(ring(8, 8, 5.2, 6.5), ACCENT), (disc(8, 8, 3), ACCENT)],
        "radio_disabled": [(ring(8, 8, 5.2, 6.5), DIM)],
        "arrow_down": [(poly([(4, 6), (12, 6), (8, 11)]), TEXT)],
        "arrow_up": [(poly([(4, 10), (12, 10), (8, 5)]), TEXT)],
        "arrow_left": [(poly([(10, 4), (10, 12), (5, 8)]), TEXT)],
        "arrow_right": [(poly([(6, 4), (6, 12), (11, 8)]), TEXT)],
        "arrow_down_disabled": [(poly([(4, 6), (12, 6), (8, 11)]), DIM)],
        "arrow_up_disabled": [(poly([(4, 10), (12, 10), (8, 5)]), DIM)],
        "branch_closed": [(poly([(6, 4), (6, 12), (11, 8)]), FRAME)],
        "branch_open": [(poly([(4, 6), (12, 6), (8, 11)]), FRAME)],
    }.items():
        png(os.path.join(OUT, name + ".png"), s, s, render(s, s, layers))
    # Page buttons (32x32): control, plot, parameters, debug, admin.
    P = 32
    pages = {
        "page_control": [(gear(16, 16, 10, 13, 8), TEXT), (disc(16, 16, 6), BG), (disc(16, 16, 3), TEXT)],
        "page_plot": [(rect(4, 26, 28, 27.5), TEXT), (rect(4, 4, 5.5, 27.5), TEXT),
                      (thick_line(6, 22, 12, 14, 2), ACCENT), (thick_line(12, 14, 18, 19, 2), ACCENT),
                      (thick_line(18, 19, 27, 7, 2), ACCENT)],
        "page_params": [(rect(5, 7, 27, 9), TEXT), (rect(5, 15, 27, 17), TEXT), (rect(5, 23, 27, 25), TEXT),
                        (disc(11, 8, 3), ACCENT), (disc(21, 16, 3), ACCENT), (disc(14, 24, 3), ACCENT)],
        "page_debug": [(rect(4, 6, 28, 26), TEXT), (rect(5.5, 7.5, 26.5, 24.5), BG),
                       (thick_line(8, 11, 12, 15, 2), ACCENT), (thick_line(12, 15, 8, 19, 2), ACCENT),
                       (rect(14, 18, 22, 19.5), ACCENT)],
        "page_admin": [(ring(16, 12, 4, 6.5), TEXT), (rect(8, 14, 24, 27), TEXT), (disc(16, 19, 2), BG),
                       (rect(15.2, 19, 16.8, 23), BG)],
    }
    for name, layers in pages.items():
        png(os.path.join(OUT, name + ".png"), P, P, render(P, P, layers))


if __name__ == "__main__":
    main()
