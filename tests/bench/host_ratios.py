"""Runs every benchmark program of a bench build (build/bench/bench_*) in
several processes and prints each ratio it reports (its counters named x_*,
each a time over that of a kernel routine timed in the same run) as min,
median and max over all of their repetitions, and so the microseconds of the
fill those ratios are taken against (fill_us). On a shared or virtual host the
same program settles at one of a few speed levels for a whole process, so
repetitions inside one process would show only one of them; the fill's speed
is most of that spread. Run by
`make bench`:
    python3 tests/bench/host_ratios.py build/bench [--processes P] [--repetitions N]
"""

import argparse
import glob
import json
import os
import statistics
import subprocess
import sys


def figures(command):
    """Runs one benchmark program (command: its argument list) and returns its
    figures, each (benchmark, counter) with its values in run order."""
    out = subprocess.run(command + ["--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
    found = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        if b.get("error_occurred"):
            sys.exit("%s: %s: %s" % (command[0], b["name"], b.get("error_message")))
        name = b["run_name"].replace("/manual_time", "")
        for key, value in b.items():
            if key.startswith(("x_", "px_", "mc_")) or key == "fill_us":
                found.setdefault((name, key), []).append(value)
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--processes", type=int, default=5)
    parser.add_argument("--repetitions", type=int, default=1)
    args = parser.parse_args()
    programs = sorted(p for p in glob.glob(os.path.join(args.build, "bench_*"))
                      if os.path.isfile(p) and os.access(p, os.X_OK))
    if not programs:
        sys.exit("no benchmark programs in %s" % args.build)
    for program in programs:
        runs = {}
        for _ in range(args.processes):
            for key, values in figures([program, "--benchmark_repetitions=%d" % args.repetitions]).items():
                runs.setdefault(key, []).extend(values)
        print("== %s (min, median, max of %d processes x %d runs)"
              % (os.path.basename(program), args.processes, args.repetitions))
        for (name, key), values in runs.items():
            print("  %-52s %-26s %7.2f %7.2f %7.2f" % (name, key, min(values), statistics.median(values), max(values)))


if __name__ == "__main__":
    main()
