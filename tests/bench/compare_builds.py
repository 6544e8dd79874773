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
import os
import statistics

from host_ratios import figures


def one_run(build, program, cpu, name_filter):
    found = figures(["taskset", "-c", str(cpu), os.path.join(build, program),
                     "--benchmark_filter=" + name_filter])
    return {key: values[0] for key, values in found.items() if key[1] != "fill_us"}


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
        # By role, not by path: the same build may be given twice, to see the noise.
        roles = [("old", args.old), ("new", args.new)]
        runs = {role: one_run(build, args.program, args.cpu, args.filter)
                for role, build in (roles if i % 2 == 0 else roles[::-1])}
        old, new = runs["old"], runs["new"]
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
