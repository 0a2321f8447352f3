#!/usr/bin/env python3
"""Plots the decoder's frame success rate against Es/N0 from the CSV that decoder_curve writes."""
import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from success_plot import finish  # noqa: E402


def main(source, target):
    rows = list(csv.DictReader(open(source)))
    x = [float(r["es_n0_db"]) for r in rows]
    fig, ax = plt.subplots(figsize=(7, 4.5), dpi=110)
    ax.plot(x, [100 * float(r["ideal"]) for r in rows], "k--", label="ideal: non-coherent binary decision per symbol")
    ax.plot(x, [100 * float(r["white_noise"]) for r in rows], "o-", label="decoder, white noise")
    ax.plot(x, [100 * float(r["voice_band_tilt"]) for r in rows], "s-", label="decoder, 300-3000 Hz band-pass + 12 dB tilt")
    title = f"Frame success rate, {rows[0]['frames']} frames per point"
    finish(fig, ax, "Es/N0 (dB), Es/N0 = (A²/2)·325 / (2 s²)", title, "lower right", target)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
