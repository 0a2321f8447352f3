#!/usr/bin/env python3
"""Runs the examples of a Markdown document that are marked for testing, against the build's programs.

A fence whose info string carries the word `test` is run; the others are illustration. In one document the
marked fences run in order, in one fresh folder, with a private HOME, XDG folders and the ALSA `null` device:

- ```console test: lines starting with "$ " are commands (a line ending in a backslash continues on the next);
  the lines after a command up to the next are its expected output, stdout and stderr together. An output line
  of "..." stands for any number of lines, and "..." inside a line for any text. A command must exit 0: to show
  another exit code, the example writes `; echo "exit $?"`.
- ```json test file=NAME (any language): the fence's text is written to NAME in the folder.
- ```sh test: the fence is a bash script run with `set -euo pipefail`; its output is not compared.

Usage: doc_examples.py BIN_DIR DOCUMENT.md
"""
import os
import re
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^(`{3,}|~{3,})\s*(.*)$")


def fences(text):
    """Yields (line number, info words, body lines) for every fenced block."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        marker, info = m.group(1), m.group(2).split()
        start = i + 1
        j = start
        while j < len(lines) and not lines[j].startswith(marker):
            j += 1
        yield start, info, lines[start:j]
        i = j + 1


def console_steps(body):
    """Splits a console block into (command, expected output lines)."""
    steps = []
    i = 0
    while i < len(body):
        line = body[i]
        if not line.startswith("$ "):
            raise ValueError(f"output before any command: {line!r}")
        command = line[2:]
        while command.endswith("\\") and i + 1 < len(body):
            i += 1
            command = command + "\n" + body[i]
        i += 1
        expected = []
        while i < len(body) and not body[i].startswith("$ "):
            expected.append(body[i])
            i += 1
        steps.append((command, expected))
    return steps


def line_pattern(expected):
    if expected == "...":
        return None
    return re.compile("^" + ".*".join(re.escape(part) for part in expected.split("...")) + "$")


def matches(expected, actual):
    """Matches the expected lines against the actual ones; "..." lines match any run of lines."""
    patterns = [line_pattern(e) for e in expected]
    memo = {}

    def match(p, a):
        if (p, a) in memo:
            return memo[(p, a)]
        if p == len(patterns):
            result = a == len(actual)
        elif patterns[p] is None:
            result = any(match(p + 1, b) for b in range(a, len(actual) + 1))
        else:
            result = a < len(actual) and bool(patterns[p].match(actual[a])) and match(p + 1, a + 1)
        memo[(p, a)] = result
        return result

    return match(0, 0)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    bin_dir, document = os.path.abspath(sys.argv[1]), sys.argv[2]
    with open(document, encoding="utf-8") as f:
        text = f.read()

    failures = 0
    ran = 0
    with tempfile.TemporaryDirectory(prefix="doc-examples.") as work:
        env = dict(os.environ)
        env.update(
            PATH=bin_dir + os.pathsep + env.get("PATH", ""),
            HOME=work,
            XDG_CONFIG_HOME=os.path.join(work, ".config"),
            XDG_STATE_HOME=os.path.join(work, ".local/state"),
            VELMAR_ALSA_DEVICE="null",
            LC_ALL="C.UTF-8",
        )
        for line_number, info, body in fences(text):
            if "test" not in info[1:]:
                continue
            ran += 1
            where = f"{document}:{line_number}"
            options = dict(word.split("=", 1) for word in info[1:] if "=" in word)
            if "file" in options:
                with open(os.path.join(work, options["file"]), "w", encoding="utf-8") as f:
                    f.write("\n".join(body) + "\n")
            elif info[0] == "console":
                for command, expected in console_steps(body):
                    run = subprocess.run(["bash", "-c", command], cwd=work, env=env, stdout=subprocess.PIPE,
                                         stderr=subprocess.STDOUT, text=True, errors="replace", timeout=120)
                    actual = run.stdout.split("\n")
                    if actual and actual[-1] == "":
                        actual.pop()
                    if run.returncode != 0 or not matches(expected, actual):
                        failures += 1
                        print(f"{where}: $ {command}\n  exit {run.returncode}\n  expected:", file=sys.stderr)
                        print("\n".join("    " + e for e in expected), file=sys.stderr)
                        print("  got:", file=sys.stderr)
                        print("\n".join("    " + a for a in actual), file=sys.stderr)
            elif info[0] in ("sh", "bash"):
                script = "set -euo pipefail\n" + "\n".join(body) + "\n"
                run = subprocess.run(["bash", "-c", script], cwd=work, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, errors="replace", timeout=600)
                if run.returncode != 0:
                    failures += 1
                    print(f"{where}: script exited {run.returncode}:\n{run.stdout}", file=sys.stderr)
            else:
                failures += 1
                print(f"{where}: a fence marked for testing needs console, sh or file=NAME", file=sys.stderr)
    if ran == 0:
        print(f"{document}: no example is marked for testing", file=sys.stderr)
        return 1
    print(f"{document}: {ran} examples, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
