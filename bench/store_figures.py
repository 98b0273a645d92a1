"""The figures of the storage benchmarks (bench/sync.sh, bench/storage_cli.sh) against their goals.

Reads what store_platform.sh's helpers leave in the scratch folder: NAME.json, one hyperfine run of
zembu beside rclone, and cpu-NAME.txt, one /usr/bin/time line per run ("wall_user_system_peakKiB").

  store_figures.py WORK versus NAME WALL_GOAL [CPU_GOAL]   zembu's mean wall time (and mean CPU) over
                                                            rclone's, each ratio against its goal
  store_figures.py WORK memory LABEL SMALL LARGE GOAL       peak resident memory of run LARGE over SMALL
  store_figures.py WORK runs NAME...                        each run set: mean wall, CPU, largest peak
"""
import json
import sys


def runs(work, name):
    with open(f"{work}/cpu-{name}.txt") as f:
        # Other lines are /usr/bin/time's notes ("Command exited with non-zero status").
        return [[float(v) for v in line.split("_")] for line in f if "_" in line]


def mean_cpu(work, name):
    timed = runs(work, name)
    return sum(r[1] + r[2] for r in timed) / len(timed)


def peak(work, name):
    return max(r[3] for r in runs(work, name))


def verdict(ratio, goal):
    return f"ratio {ratio:.2f} (goal <= {goal:g}): " + ("met" if ratio <= goal else "MISSED")


def main(work, command, *args):
    if command == "versus":
        name, wall_goal = args[0], float(args[1])
        with open(f"{work}/{name}.json") as f:
            ours, theirs = (r["mean"] for r in json.load(f)["results"])
        line = f"{name}: wall {ours:.2f} s vs rclone {theirs:.2f} s, {verdict(ours / theirs, wall_goal)}"
        if len(args) > 2:
            cpu_ours, cpu_theirs = mean_cpu(work, f"{name}-zembu"), mean_cpu(work, f"{name}-rclone")
            line += (f"; CPU {cpu_ours:.2f} s vs {cpu_theirs:.2f} s, "
                     f"{verdict(cpu_ours / cpu_theirs, float(args[2]))}")
        print(line)
    elif command == "memory":
        label, small, large, goal = args[0], peak(work, args[1]), peak(work, args[2]), float(args[3])
        print(f"{label}: peak {large:.0f} KiB vs {small:.0f} KiB, {verdict(large / small, goal)}")
    elif command == "runs":
        for name in args:
            timed = runs(work, name)
            wall = sum(r[0] for r in timed) / len(timed)
            print(f"{name}: {len(timed)} runs, wall {wall:.2f} s, CPU {mean_cpu(work, name):.2f} s, "
                  f"peak {peak(work, name):.0f} KiB")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(*sys.argv[1:])
