"""Compares one benchmark program of two bench builds, for a change too small
to see in `make bench` figures: a shared host runs each process at one of a
few speed levels, set mostly by how fast the baseline fill runs on the core it
gets, and that spread (10 % and more) hides a change of a few per cent. Here
both builds run on the same core, in turns (which one goes first alternates),
and each ratio of the new build is divided by the old build's from the
neighbouring run, so that the level cancels out:
    python3 tests/bench/compare_builds.py OLD_BUILD NEW_BUILD PROGRAM [--pairs N] [--cpu C] [--filter F]
e.g. `... /work/old/build/bench build/bench bench_desktop`. Prints, per figure,
the median, min and max of new / old over the pairs, and each build's median.
Two builds of the same code come out within about 3 % of 1.0 at ten pairs, so
a smaller change is still lost in the noise.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys


def figures(build, program, cpu, name_filter):
    out = subprocess.run(["taskset", "-c", str(cpu), os.path.join(build, program),
                          "--benchmark_format=json", "--benchmark_filter=" + name_filter],
                         check=True, capture_output=True, text=True).stdout
    result = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit("%s: %s: %s" % (program, b["name"], b.get("error_message")))
        for key, value in b.items():
            if key.startswith("x_"):
                result[(b["run_name"].replace("/manual_time", ""), key)] = value
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("program")
    parser.add_argument("--pairs", type=int, default=10)
    parser.add_argument("--cpu", type=int, default=1)
    parser.add_argument("--filter", default=".")
    args = parser.parse_args()
    quotients, old_values, new_values = {}, {}, {}
    for i in range(args.pairs):
        builds = [args.old, args.new] if i % 2 == 0 else [args.new, args.old]
        runs = {build: figures(build, args.program, args.cpu, args.filter) for build in builds}
        old, new = runs[args.old], runs[args.new]
        for key in old:
            if key not in new:
                continue
            quotients.setdefault(key, []).append(new[key] / old[key])
            old_values.setdefault(key, []).append(old[key])
            new_values.setdefault(key, []).append(new[key])
    print("== %s, %d pairs on CPU %d: new / old (median, min, max), then old and new medians"
          % (args.program, args.pairs, args.cpu))
    for key, q in quotients.items():
        print("  %-44s %-12s %6.3f %6.3f %6.3f   %7.3f %7.3f"
              % (key[0], key[1], statistics.median(q), min(q), max(q),
                 statistics.median(old_values[key]), statistics.median(new_values[key])))


if __name__ == "__main__":
    main()
