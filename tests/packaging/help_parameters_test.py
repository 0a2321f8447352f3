#!/usr/bin/env python3
"""The parameter table of help page 2 against the program: group, range, start value, frame byte and the byte at
the start values, row by row, as velmar-signal states them. Usage: help_parameters_test.py VELMAR_SIGNAL HELP2."""
import html.parser
import re
import subprocess
import sys


class TableRows(html.parser.HTMLParser):
    """The cell texts of each row of the table with id "parameters"."""

    def __init__(self):
        super().__init__()
        self.rows, self.inside, self.cell = [], False, None

    def handle_starttag(self, tag, attrs):
        if tag == "table" and ("id", "parameters") in attrs:
            self.inside = True
        elif self.inside and tag == "tr":
            self.rows.append([])
        elif self.inside and tag in ("td", "th"):
            self.cell = ""

    def handle_endtag(self, tag):
        if tag == "table":
            self.inside = False
        elif self.inside and tag in ("td", "th") and self.cell is not None:
            self.rows[-1].append(self.cell.strip())
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def main():
    program, page = sys.argv[1], sys.argv[2]
    usage = subprocess.run([program, "generate", "--help"], check=True, capture_output=True, text=True).stdout
    # A description wrapped onto lines of its own (indented to the description column) joins its option's line.
    usage = re.sub(r"\n {20,}", " ", usage)
    options = re.findall(r"^\s+--\S+ \S+\s+group (\d+): .*?, (-?\d+)\.\.(-?\d+) \(default (-?\d+)\)", usage, re.M)
    frame = subprocess.run([program, "frame"], check=True, capture_output=True, text=True).stdout.split()
    parser = TableRows()
    with open(page, encoding="utf-8") as f:
        parser.feed(f.read())
    header, rows = parser.rows[0], parser.rows[1:]
    column = {name: header.index(name) for name in ("Группа", "Диапазон", "Начальное значение", "Байт кадра", "В кадре")}

    failures = []
    if len(rows) != len(options) or len(options) != 12:
        failures.append(f"the page has {len(rows)} parameter rows, the program {len(options)} parameters")
    for n, (row, (group, low, high, start)) in enumerate(zip(rows, options), start=1):
        expected = {"Группа": group, "Диапазон": f"{low}–{high}", "Начальное значение": start}
        for name, value in expected.items():
            if row[column[name]] != value:
                failures.append(f"row {n}: {name} is '{row[column[name]]}', the program says '{value}'")
        byte = int(row[column["Байт кадра"]])
        sent = int(re.match(r"\d+", row[column["В кадре"]]).group())
        if int(frame[byte], 16) != sent:
            failures.append(f"row {n}: byte {byte} holds {int(frame[byte], 16)} at the start values, the page says {sent}")
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    if failures:
        sys.exit(1)
    print(f"{len(rows)} parameter rows match the program")


if __name__ == "__main__":
    main()
