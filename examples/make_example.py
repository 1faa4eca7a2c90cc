#!/usr/bin/env python3
"""Writes the shipped example: a square bar lying along the x axis, the
selection that holds its left end and moves its right end, and the transform
that twists the right end a quarter turn about the bar's axis.

    python3 make_example.py [output_dir]

Files written (into output_dir, default: the directory of this script):
  bar.off          closed triangle mesh of the bar surface
  bar_select.txt   one label per vertex: 0 held, 2 moved, 1 free
  bar_twist.txt    3x3 matrix rows, each followed by a translation component
"""

import math
import os
import sys

# Bar [0, L] x [-W/2, W/2] x [-W/2, W/2] with NX x NY x NZ cells.
L = 6.0
W = 1.0
NX, NY, NZ = 60, 10, 10
HELD_BELOW = 0.5        # vertices with x <= this are held at rest (label 0)
MOVED_ABOVE = L - 0.5   # vertices with x >= this follow the transform (label 2)
TWIST_DEGREES = 90.0


def grid_point(i, j, k):
    return (L * i / NX, -W / 2 + W * j / NY, -W / 2 + W * k / NZ)


def on_surface(i, j, k):
    return i in (0, NX) or j in (0, NY) or k in (0, NZ)


def build_bar():
    """Returns (vertices, faces) of the closed bar surface, faces outward."""
    counts = (NX, NY, NZ)
    index = {}
    vertices = []
    for k in range(NZ + 1):
        for j in range(NY + 1):
            for i in range(NX + 1):
                if on_surface(i, j, k):
                    index[(i, j, k)] = len(vertices)
                    vertices.append(grid_point(i, j, k))
    faces = []
    # For the side normal to axis a, axes u and v are chosen so that
    # u x v points along +a; the quad (u,v) (u+1,v) (u+1,v+1) (u,v+1) then
    # faces +a, and is reversed on the side at the low end of a.
    for a, u, v in ((0, 1, 2), (1, 2, 0), (2, 0, 1)):
        for side in (0, counts[a]):
            for s in range(counts[u]):
                for t in range(counts[v]):
                    def vid(du, dv):
                        c = [0, 0, 0]
                        c[a], c[u], c[v] = side, s + du, t + dv
                        return index[tuple(c)]
                    p00, p10, p11, p01 = vid(0, 0), vid(1, 0), vid(1, 1), vid(0, 1)
                    if side == 0:
                        faces.append((p00, p11, p10))
                        faces.append((p00, p01, p11))
                    else:
                        faces.append((p00, p10, p11))
                        faces.append((p00, p11, p01))
    return vertices, faces


def number(x):
    text = "%.10g" % x
    return "0" if text == "-0" else text


def write_off(path, vertices, faces):
    with open(path, "w", newline="\n") as out:
        out.write("OFF\n%d %d 0\n" % (len(vertices), len(faces)))
        for p in vertices:
            out.write(" ".join(number(c) for c in p) + "\n")
        for f in faces:
            out.write("3 %d %d %d\n" % f)


def label(p):
    if p[0] <= HELD_BELOW + 1e-9:
        return 0
    if p[0] >= MOVED_ABOVE - 1e-9:
        return 2
    return 1


def write_selection(path, vertices):
    with open(path, "w", newline="\n") as out:
        out.write("# one label per vertex of bar.off, in vertex order\n")
        out.write("# 0: held at rest (x <= %g), 2: moved by bar_twist.txt (x >= %g), 1: free\n"
                  % (HELD_BELOW, MOVED_ABOVE))
        for p in vertices:
            out.write("%d\n" % label(p))


def write_twist(path):
    angle = math.radians(TWIST_DEGREES)
    c, s = math.cos(angle), math.sin(angle)
    rows = ((1.0, 0.0, 0.0, 0.0), (0.0, c, -s, 0.0), (0.0, s, c, 0.0))
    with open(path, "w", newline="\n") as out:
        out.write("# a %g degree turn about the x axis, no translation\n" % TWIST_DEGREES)
        out.write("# each line: one matrix row, then one translation component\n")
        for row in rows:
            out.write(" ".join(number(x if abs(x) > 1e-12 else 0.0) for x in row) + "\n")


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    vertices, faces = build_bar()
    write_off(os.path.join(out_dir, "bar.off"), vertices, faces)
    write_selection(os.path.join(out_dir, "bar_select.txt"), vertices)
    write_twist(os.path.join(out_dir, "bar_twist.txt"))
    print("bar.off: %d vertices, %d faces" % (len(vertices), len(faces)))


if __name__ == "__main__":
    main()
