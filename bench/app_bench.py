#!/usr/bin/python3
"""Two `zembu app` commands against the fake platform on the REST road, each beside curl doing the
same transfer in one process; whole-process times from hyperfine, then the goals:

- `zembu app logs a1` (not followed) copying 200 MB of log lines, sent in pieces of 1 MiB as the
  platform streams a log, beside `curl -s` of the same URL into /dev/null: throughput at least 0.8
  times curl's, for the whole process and for the streaming alone (each program's time on a
  one-line log taken away: on the loopback a fixed start-up cost weighs as much as the transfer);
  peak resident memory under 30 MB, and flat: the same for 20 MB as for 200 MB.
- `zembu app list -o json` over 50 pages of 100 apps, beside curl fetching the same 50 pages: at
  most 1.3 times curl's time.

    bench/app_bench.py [path to zembu]     (default: build/zembu-cli/zembu)
    ZEMBU_BENCH_RUNS=20                     hyperfine runs per command
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from job_list_bench import ROOT, Platform, check_commands, env_command, home, hyperfine_means

LOG_MB = 200
SMALL_LOG_MB = 20
LIST_PAGES = 50
PER_PAGE = 100
GOAL_THROUGHPUT = 0.8
GOAL_RSS_MB = 30
GOAL_LIST_RATIO = 1.3


def log_piece():
    """1 MiB of log lines as an app writes them."""
    line = "2024-03-14T21:20:00.123456Z INFO  [web-7f9c] GET /predict 200 12.3 ms request-id=5f0e8c\n"
    piece = line * (1024 * 1024 // len(line) + 1)
    return piece[:1024 * 1024 - 1] + "\n"


def app(n):
    return {"id": f"app-{n:05d}", "createdAt": "2024-03-05T14:07:09Z", "updatedAt": "2024-03-05T14:07:09Z",
            "user": "ana", "spec": {"name": f"web-{n}", "image": "registry.example/web:1", "defaultHttpPort": 8080,
                                    "scalingStrategy": {"fixed": {"replicas": 1}}, "labels": {"team": "ml"}},
            "status": {"state": "RUNNING" if n % 4 else "STOPPED", "url": f"https://web-{n}.apps.example"}}


def script_platform(platform):
    platform.control("/reset", {})
    piece = log_piece()
    for app_id, megabytes in (("a1", LOG_MB), ("a2", SMALL_LOG_MB)):
        platform.control("/script", {"kind": "rest", "times": 0,
                                     "match": {"method": "GET", "path": f"/app/{app_id}/log"},
                                     "answer": {"chunks": [piece] * megabytes}})
    # One line: what each program spends besides moving the log.
    platform.control("/script", {"kind": "rest", "times": 0, "match": {"method": "GET", "path": "/app/a0/log"},
                                 "answer": {"chunks": [piece[:piece.index("\n") + 1]]}})
    for number in range(1, LIST_PAGES + 1):
        first = (number - 1) * PER_PAGE
        page = {"items": [app(n) for n in range(first, first + PER_PAGE)],
                "metadata": {"currentPage": number, "pageCount": LIST_PAGES, "total": LIST_PAGES * PER_PAGE,
                             "links": {}}}
        platform.control("/script", {"kind": "rest", "times": 0,
                                     "match": {"method": "GET", "path": "/app", "query": {"page": str(number)}},
                                     "answer": {"json": page}})


def peak_rss_mb(argv):
    """Peak resident MB and exit status of `argv`, its output discarded. GNU time starts it: a child
    this process started itself would report this process's own peak, which it inherits."""
    done = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    return int(done.stderr.strip().splitlines()[-1]) / 1024, done.returncode


def main():
    zembu = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/zembu-cli/zembu"))
    runs = os.environ.get("ZEMBU_BENCH_RUNS", "20")
    folder = tempfile.mkdtemp(prefix="zembu-app-bench-")
    platform = Platform(folder)
    try:
        script_platform(platform)
        env = home(folder, "rest", platform, False)
        http = platform.url("http")
        curl = [shutil.which("curl"), "-s", "--fail", "-H", "Authorization: Bearer tok", "-H", "X-Project-Id: p1"]
        pages = [f"{http}/app?page={n}" for n in range(1, LIST_PAGES + 1)]
        commands = {
            "zembu app logs": env_command(env, [zembu, "--token", "tok", "app", "logs", "a1"]),
            "curl, the same log": env_command(env, [*curl, "-o", "/dev/null", f"{http}/app/a1/log?replica="]),
            "zembu app logs, one line": env_command(env, [zembu, "--token", "tok", "app", "logs", "a0"]),
            "curl, one line": env_command(env, [*curl, "-o", "/dev/null", f"{http}/app/a0/log?replica="]),
            "zembu app list -o json": env_command(env, [zembu, "--token", "tok", "app", "list", "-o", "json"]),
            # One after the other in one process, as zembu asks for them.
            "curl, 50 pages": env_command(env, [*curl, *pages]),
        }
        check_commands(commands)  # and each moves what it should
        copied = subprocess.run(commands["zembu app logs"], capture_output=True).stdout
        if len(copied) != LOG_MB * 1024 * 1024:
            sys.exit(f"zembu app logs copied {len(copied)} bytes, not {LOG_MB} MiB")
        listed = json.loads(subprocess.run(commands["zembu app list -o json"], capture_output=True).stdout)
        if len(listed) != LIST_PAGES * PER_PAGE:
            sys.exit(f"zembu app list gave {len(listed)} apps")

        rss = {mb: peak_rss_mb(env_command(env, [zembu, "--token", "tok", "app", "logs", app_id]))
               for app_id, mb in (("a2", SMALL_LOG_MB), ("a1", LOG_MB))}
        mean = hyperfine_means(commands, runs, folder, warmup=1)
    finally:
        platform.stop()
        shutil.rmtree(folder, ignore_errors=True)

    print("\nSummary")
    ours, theirs = mean["zembu app logs"], mean["curl, the same log"]
    throughput = theirs / ours
    print(f"  logs  zembu {LOG_MB / ours:7.1f} MB/s   curl {LOG_MB / theirs:7.1f} MB/s   ratio {throughput:5.2f} "
          f"(goal >= {GOAL_THROUGHPUT}) {'ok' if throughput >= GOAL_THROUGHPUT else 'MISSED'}  whole process")
    # Each program's run on a one-line log taken away: the rate at which the log itself moves.
    ours_moving = ours - mean["zembu app logs, one line"]
    theirs_moving = theirs - mean["curl, one line"]
    moving = theirs_moving / ours_moving
    print(f"        zembu {LOG_MB / ours_moving:7.1f} MB/s   curl {LOG_MB / theirs_moving:7.1f} MB/s   ratio "
          f"{moving:5.2f} (goal >= {GOAL_THROUGHPUT}) {'ok' if moving >= GOAL_THROUGHPUT else 'MISSED'}  "
          f"streaming alone (start-up: zembu {mean['zembu app logs, one line'] * 1000:.1f} ms, "
          f"curl {mean['curl, one line'] * 1000:.1f} ms)")
    for mb, (peak, code) in rss.items():
        print(f"        peak RSS over {mb:3} MB: {peak:5.1f} MB (goal < {GOAL_RSS_MB} MB) "
              f"{'ok' if peak < GOAL_RSS_MB else 'MISSED'}; exit {code}")
    ours, theirs = mean["zembu app list -o json"], mean["curl, 50 pages"]
    ratio = ours / theirs
    print(f"  list  zembu {ours * 1000:7.1f} ms    curl {theirs * 1000:7.1f} ms    ratio {ratio:5.2f} "
          f"(goal <= {GOAL_LIST_RATIO}) {'ok' if ratio <= GOAL_LIST_RATIO else 'MISSED'}")


if __name__ == "__main__":
    main()
