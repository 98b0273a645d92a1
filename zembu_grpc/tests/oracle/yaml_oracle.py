#!/usr/bin/python3
"""Differential test of zembu's YAML writer against a YAML 1.1 and a YAML 1.2 reader.

A few thousand generated strings (control characters, line breaks at every
position, leading and trailing blanks, indicators, words and numbers that
readers of either version take for another type, non-ASCII and the Unicode
line separators) go through yaml_oracle_tool, which writes them with our
writer as values in a mapping, in a sequence, deeper down in both, and as
mapping keys. Each document is read back with PyYAML's safe_load (YAML 1.1)
and with ruamel.yaml's safe and round-trip loaders (YAML 1.2); every string
must come back as the same string. On a difference each string is written and
read again on its own, to show every one that failed with its YAML.

Usage: yaml_oracle.py --tool PATH [--seed N] [--count N]
"""

import argparse
import io
import random
import subprocess
import sys
import time

import yaml
from ruamel.yaml import YAML

SHOWN_FAILURES = 20

BREAKS = ["\n", "\r", "\r\n", "\x85", "\u2028", "\u2029"]
CONTROLS = [chr(c) for c in [*range(0x20), 0x7F, *range(0x80, 0xA0)]]
UNICODE = ["\ufeff", "\ufffe", "\uffff", "\xa0", "\u3000", "é", "ß", "日本語", "😀", "𝄞"]
BLANKS = [" ", "  ", "\t", " \t"]
INDICATORS = list("-?:,[]{}#&*!|>'\"%@`") + [
    "- ", "? ", ": ", " #", "# ", "---", "...", "--- ", "... ", "<<", "=", "~", "\\"]

# Plain words that a YAML 1.1 or 1.2 reader takes for null, a boolean, a number
# or a timestamp, and near misses that must stay plain text.
TYPED = [
    "", "~", "null", "Null", "NULL", "nULL", "none", "None",
    "true", "True", "TRUE", "tRUE", "false", "False", "FALSE",
    "y", "Y", "n", "N", "yes", "Yes", "YES", "yES", "no", "No", "NO",
    "on", "On", "ON", "off", "Off", "OFF", "oN",
    ".inf", ".Inf", ".INF", "+.inf", "-.Inf", "+.INF", ".iNF", "inf", "-inf",
    ".nan", ".NaN", ".NAN", "+.nan", "-.nan", "nan", "NaN",
    "0", "-0", "+0", "1", "-1", "+1", "12", "007", "08", "09", "0_", "0_9", "1_000",
    "-1_000", "_", "_1", "+_", "-_1", "1__", "+", "-+1", "++1",
    "0b101", "-0b101", "0b_", "0b2", "0B101", "0o17", "+0o17", "0o18", "0o_", "0O17",
    "0x1F", "0x1f", "-0x1F", "0x_", "0xG", "0X1F", "0x",
    "1e3", "1E3", "1e+3", "-1e-3", "1_0e3", "1e", "e3", "1e3.5", "1e_3",
    "1.5e3", "1.5e+3", "1.0", "1.", "-1.", "1._", "1_0.0_1", ".5", "-.5", "+.5",
    ".5e3", ".5e+3", "-.5e-3", "._", "._e3", "._e+3", "._1", "+._", ".",
    "1.2.3", "1..2", "1.5.", "3.14", "v1.0",
    "1:30", "-1:30", "+1:30", "0:30", "1:60", "1:5:59", "1:30:", ":30", "1:", "1::30",
    "1:30.5", "0:30.5", "0:30.", "190:20:30.15", "1_0:30", "1:300",
    "2024-01-01", "2024-1-1", "2024-13-45", "20240-01-01", "2024-01-011", "2024-01",
    "2024-01-01T10:00:00Z", "2024-01-01t10:00:00", "2024-01-01 10:00:00",
    "2024-01-01  10:00:00", "2024-1-1T1:00:00.5 +01:00", "2001-12-14 21:59:43.10 -5",
    "2001-12-14T21:59:43.10-05:00", "2024-01-01T10:00:00+1:0", "2024-01-01 10:00",
    "2024-01-01T10:00:00.", "2024-01-01T10:00:00Z ", "10:00:00", "12:30",
    "<<", "=", "==", "<", "<<<", "!", "&a", "*a", "!!str", "|", ">", "%YAML", "@x", "`x",
]

LINE_BASES = ["ab cd", " lead", "trail ", "-x", "a: b", "日本語", "x#y", "'q'", "1.5", "  "]


def generate(seed, count):
    """Distinct strings: every piece alone and around or inside other text, the
    words with blanks, breaks and letters next to them, line breaks at every
    position of a few texts, long ones, then random mixes of pieces."""
    rng = random.Random(seed)
    pieces = BREAKS + CONTROLS + UNICODE + BLANKS + INDICATORS + TYPED
    out = list(pieces)
    for p in BREAKS + CONTROLS + UNICODE + BLANKS + INDICATORS:
        out += [p + "ab", "a" + p + "b", "ab" + p]
    for p in TYPED:
        out += [a + p for a in (" ", "\t", "\n", "x")] + [p + a for a in (" ", "\t", "\n", "x")]
    for base in LINE_BASES:
        for i in range(len(base) + 1):
            for br in ("\n", "\n\n", " \n", "\n "):
                out.append(base[:i] + br + base[i:])
    for k in range(1, 5):
        out += ["\n" * k, " " + "\n" * k, "\n" * k + " ", "a" + "\n" * k, "\n" * k + "a",
                "\n" * k + " a", " a" + "\n" * k, "a" + "\n" * k + "b" + "\n" * k]
    # Long texts, and keys about as long as readers take on one line.
    out += ["k" * 1023, "k" * 1024, "k" * 1025, "é" * 1024, "x" * 3000, "line\n" * 300,
            " line\n" * 300, "a " * 600 + "b", "'" * 1020]
    distinct = dict.fromkeys(out)
    while len(distinct) < count:
        distinct["".join(rng.choice(pieces) for _ in range(rng.randint(1, 5)))] = None
    return list(distinct)


def write(tool, layout, strings, apart=False):
    """Our YAML of `strings` in `layout`: one document, or one per string."""
    hex_lines = "".join(s.encode().hex() + "\n" for s in strings)
    out = subprocess.run([tool, layout] + (["apart"] if apart else []), input=hex_lines.encode(),
                         capture_output=True, check=True).stdout.decode()
    return out.split("\0")[:-1] if apart else out


def expected(layout, strings, first=0):
    """What the document of `strings` in `layout` reads back as; `first` is the
    index of the first of them, for a string written on its own."""
    if layout == "mapping":
        return {f"k{first + i}": s for i, s in enumerate(strings)}
    if layout == "sequence":
        return list(strings)
    if layout == "keys":
        values = (lambda n: n, lambda n: [n], lambda n: {"n": n})
        return {s: values[(first + i) % 3](first + i) for i, s in enumerate(strings)}
    return [{"value": s, "list": [s], "deep": [[{"inner": s, "more": [s]}]]} for s in strings]


def same(read, want):
    """Equal, with every string a string (a reader's own string class is fine)
    and every key in its place."""
    if isinstance(want, str):
        return isinstance(read, str) and str(read) == want
    if isinstance(want, int):
        return type(read) is int and read == want
    if isinstance(want, list):
        return (isinstance(read, list) and len(read) == len(want)
                and all(same(r, w) for r, w in zip(read, want)))
    return (isinstance(read, dict) and list(read) == list(want)
            and all(same(r, w) for r, w in zip(read.values(), want.values())))


def readers():
    ruamel_safe, ruamel_rt = YAML(typ="safe"), YAML(typ="rt")
    return {
        "YAML 1.1 (yaml.safe_load)": yaml.safe_load,
        "YAML 1.2 (ruamel safe)": lambda text: ruamel_safe.load(io.StringIO(text)),
        "YAML 1.2 (ruamel rt)": lambda text: ruamel_rt.load(io.StringIO(text)),
    }


def load(read, text):
    try:
        return read(text), None
    except Exception as e:  # any reader error is a failure of ours
        return None, f"{type(e).__name__}: {e}"


def check(tool, layout, strings, text, read):
    """Failures as (string, its own document, what the reader made of it)."""
    doc, _ = load(read, text)
    if doc is not None and same(doc, expected(layout, strings)):
        return []
    failures = []
    for i, (s, one) in enumerate(zip(strings, write(tool, layout, strings, apart=True))):
        got, error = load(read, one)
        if error or not same(got, expected(layout, [s], i)):
            failures.append((s, one, error or repr(got)))
    return failures or [(None, "", "the document differs, yet every string reads back on its own")]


def shorten(text, most=300):
    return text if len(text) <= most else f"{text[:most]}... ({len(text)} characters)"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--seed", type=int, default=20240101)
    parser.add_argument("--count", type=int, default=3000)
    args = parser.parse_args()

    started = time.monotonic()
    strings = generate(args.seed, args.count)
    failures = []
    for layout in ("mapping", "sequence", "nested", "keys"):
        text = write(args.tool, layout, strings)
        for name, read in readers().items():
            failures += [(layout, name, *f) for f in check(args.tool, layout, strings, text, read)]

    for layout, name, s, chunk, got in failures[:SHOWN_FAILURES]:
        print(f"FAIL {layout}, {name}: {shorten(repr(s))}\n  written: {shorten(repr(chunk))}\n"
              f"  read:    {shorten(got)}")
    if len(failures) > SHOWN_FAILURES:
        print(f"... and {len(failures) - SHOWN_FAILURES} more")
    print(f"{len(strings)} strings x 4 layouts x 3 readers, {len(failures)} failures, "
          f"{time.monotonic() - started:.1f} s")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
