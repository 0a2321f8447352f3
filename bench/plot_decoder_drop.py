#!/usr/bin/env python3
"""Plots the decoder's frame success rate where symbols are dropped, from the CSV that decoder_drop_curve writes,
next to the reference receiver with known timing."""
import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from success_plot import finish  # noqa: E402


def main(source, target):
    rows = list(csv.DictReader(open(source)))
    fig, ax = plt.subplots(figsize=(8, 4.5), dpi=110)
    for order, style in (("codec", "-"), ("line", ":")):
        for drop, colour in (("6", "C0"), ("10", "C1"), ("15", "C2")):
            points = [r for r in rows if r["order"] == order and r["drop_db"] == drop]
            if not points:
                continue
            x = [int(r["es_n0_db"]) for r in points]
            where = "noise dropped too" if order == "codec" else "noise kept"
            ax.plot(x, [100 * float(r["decoder"]) for r in points], "o" + style, color=colour, markersize=3,
                    label=f"decoder, {drop} dB drops, {where}")
            ax.plot(x, [100 * float(r["ideal"]) for r in points], "x" + style, color=colour, alpha=0.5,
                    label=f"reference, {drop} dB drops, {where}")
    frames = " or ".join(sorted({r["frames"] for r in rows}, key=int))
    title = f"1 in 10 symbols dropped, {frames} frames per point"
    finish(fig, ax, "Es/N0 (dB)", title, "lower right", target)


if __name__ == "__main__":
    main(*sys.argv[1:3])
