#!/usr/bin/python3
"""The masking of registered secrets through the built program: `zembu job run img cmd` with 20 `-e`
values against the fake platform's REST road, answered by a record of 6 MiB holding one kind of
text; at -vvv answered 200 (its debug line masks the body), at the default level refused with 400
(its failure line masks the refusal). Each text's time beside the letters' time, in one hyperfine
run, for one program or for several side by side (say, the code before a change and after it):

    bench/mask_program.py [name=path to zembu ...]     (default: build/zembu-cli/zembu)
    ZEMBU_BENCH_RUNS=3                                  hyperfine runs per command
    ZEMBU_BENCH_WARMUP=1                                runs before them, not timed

The texts are those of bench/mask_bench, each in a JSON string of the record or, JSON quoting
JSON, as its items: letters and blanks; escaped backslashes; "\\u" escapes of a letter past ASCII;
near misses of the first value; percent-encoding of every byte; character references; percent
twice over JSON escapes twice; runs of 30 backslashes before a letter (a path quoted by layer after
layer of JSON); JSON quoting JSON quoting JSON (a gateway's refusal quoting an upstream's, which
quotes a service's, with a Windows path and an accented name). The goals: at -vvv each text
within 5 times the letters, at the default level within 2 times.
"""
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

from job_list_bench import ROOT, Platform, check_commands, env_command, home

RECORD_BYTES = 6 << 20
VALUES = 20
GOALS = {"-vvv": 5.0, "default": 2.0}


def backslash_runs():
    return "".join("\\" * 30 + letter for letter in "abcdefghijklmnopqrstuvwxyz")


def quoting_json():
    """One record of a gateway's refusal: three layers of JSON, the innermost written ASCII-only."""
    service = json.dumps({"error": "no such file", "path": "C:\\Users\\Jos\u00e9\\data\\train.csv",
                          "owner": "Jos\u00e9 M\u00fcller"})
    upstream = json.dumps({"error": "upstream refused", "upstream": "service said: " + service})
    return json.dumps({"detail": "gateway: " + upstream}) + ","


def value(n):
    return f"Vq{n:02d}x7Lm2Zp9Rt4Wk{n * 7919 % 10000:04d}"


TEXTS = {
    "letters": ("lorem ipsum dolor sit amet consectetur adipiscing elit ", False),
    "backslashes": ("\\\\", False),
    "\\u escapes": ("\\u00e4", False),
    "near misses": (f"{value(0)[:-1]}# ", False),
    "percent": ("%2F%5c%22a%C3%A4%20", False),
    "references": ("&amp;&eacute;&#34;&#x00000041;&nbsp;", False),
    "deepest": ("%255C%255C%255C%2522", False),
    "backslash runs": (backslash_runs(), False),
    "quoting JSON": (quoting_json(), True),
}


def record(unit, is_json):
    """A job record of about RECORD_BYTES: `unit` repeated, in a string or as the items of a list."""
    repeated = unit * (RECORD_BYTES // len(unit))
    if is_json:
        return '{"id":"j1","status":{"state":"RUNNING"},"items":[' + repeated.rstrip(",") + "]}"
    return '{"id":"j1","status":{"state":"RUNNING"},"note":"' + repeated + '"}'


def values():
    return [arg for n in range(VALUES) for arg in ("-e", f"VAR{n}={value(n)}")]


def hyperfine_median(label, argv, runs, folder):
    """The median seconds of `argv` over `runs` runs; a refused run is timed as any other."""
    results = os.path.join(folder, "hyperfine.json")
    warmup = os.environ.get("ZEMBU_BENCH_WARMUP", "1")
    subprocess.run(["hyperfine", "-N", "-i", "--warmup", warmup, "--runs", runs, "--export-json", results,
                    f"-n={label}", shlex.join(argv)], check=True)
    with open(results) as f:
        return json.load(f)["results"][0]["median"]


def main():
    programs = {}
    for arg in sys.argv[1:] or [os.path.join(ROOT, "build/zembu-cli/zembu")]:
        name, _, path = arg.rpartition("=")
        programs[name or "zembu"] = os.path.realpath(path)
    runs = os.environ.get("ZEMBU_BENCH_RUNS", "3")
    folder = tempfile.mkdtemp(prefix="zembu-mask-program-")
    platform = Platform(folder)
    medians = {}
    try:
        env = home(folder, "rest", platform, False)
        for level, status, flags in (("-vvv", 200, ["-vvv"]), ("default", 400, [])):
            for text, (unit, is_json) in TEXTS.items():
                platform.control("/reset", {})
                platform.control("/script", {"kind": "rest", "times": 0, "match": {"method": "POST", "path": "/job"},
                                             "answer": {"status": status,
                                                        "headers": {"content-type": "application/json"},
                                                        "body": record(unit, is_json)}})
                # The programs one after another on each answer, so that a busier moment of the
                # machine weighs on each alike.
                for name, zembu in programs.items():
                    argv = env_command(env, [zembu, "--token", "tok", *flags, "job", "run", "img", *values(),
                                             "--", "cmd"])
                    if status == 200:
                        check_commands({name: argv})
                    medians[name, level, text] = hyperfine_median(f"{name} {level} {text}", argv, runs, folder)
    finally:
        platform.stop()
        shutil.rmtree(folder, ignore_errors=True)

    print("\nSummary: median seconds, and the ratio to the letters at the same level")
    for level, goal in GOALS.items():
        for name in programs:
            letters = medians[name, level, "letters"]
            for text in TEXTS:
                seconds = medians[name, level, text]
                ratio = seconds / letters
                print(f"  {name:10} {level:8} {text:16} {seconds:7.2f} s  {ratio:6.1f}x  "
                      f"(goal <= {goal}) {'ok' if ratio <= goal else 'MISSED'}")


if __name__ == "__main__":
    main()
