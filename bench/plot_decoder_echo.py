#!/usr/bin/env python3
"""Plots the decoder's frame success rate through echoes and rooms from the CSVs that decoder_echo_curve writes."""
import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from success_plot import finish  # noqa: E402


def main(echo_source, room_source, echo_target, room_target):
    rows = list(csv.DictReader(open(echo_source)))
    x = [int(r["delay_ms"]) for r in rows]
    fig, ax = plt.subplots(figsize=(8, 4.5), dpi=110)
    ax.plot(x, [100 * float(r["single_0.25"]) for r in rows], ".-", label="one echo, 0.25 of the strength")
    ax.plot(x, [100 * float(r["single_0.5"]) for r in rows], "o-", markersize=3, label="one echo, half strength")
    ax.plot(x, [100 * float(r["double_0.5"]) for r in rows], "s-", markersize=3,
            label="two echoes at half strength, at half the delay and at the delay")
    finish(fig, ax, "echo delay (ms)", f"Through echoes at Es/N0 20 dB, {rows[0]['frames']} frames per point",
           "lower left", echo_target)

    rows = list(csv.DictReader(open(room_source)))
    x = [float(r["reverberation_time_s"]) for r in rows]
    fig, ax = plt.subplots(figsize=(7, 4.5), dpi=110)
    for key in rows[0]:
        if key.startswith("reverberant_"):
            level = int(key[len("reverberant_"):-len("db")])
            label = f"tail {level:+d} dB against the direct sound" if level else "tail as strong as the direct sound"
            ax.plot(x, [100 * float(r[key]) for r in rows], "o-", label=label)
    title = f"Through rooms at Es/N0 20 dB, {rows[0]['frames']} frames per point"
    finish(fig, ax, "reverberation time RT60 (s)", title, "lower left", room_target)


if __name__ == "__main__":
    main(*sys.argv[1:5])
