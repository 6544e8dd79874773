#!/bin/sh
# Runs every fuzz target for a set time, in parallel, each from its generated
# seeds plus the kept regressions; prints executions and coverage per target.
# Everything it writes goes under BUILD_DIR: new inputs into the first corpus
# directory, which is the build's own, and the kept regressions are only
# read, where a target has any.
# Usage: tests/fuzz/run.sh BUILD_DIR SECONDS JOBS
set -eu
build=$1 seconds=$2 jobs=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
PYTHONDONTWRITEBYTECODE=1 python3 "$root/tests/fuzz/make_seeds.py" "$build/seeds"
mkdir -p "$build/logs" "$build/artifacts"
ls "$build"/fuzz_* | grep -v '\.' | while read -r target; do
    name=${target##*/fuzz_}
    mkdir -p "$build/corpus/$name" "$build/seeds/$name"
    kept="$root/tests/fuzz/regressions/$name"
    [ -d "$kept" ] || kept=""
    echo "$name $target${kept:+ $kept}"
done | xargs -P "$jobs" -L 1 sh -c '
    name=$0 target=$1 kept=${2:-}
    "$target" -max_total_time='"$seconds"' -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix='"$build"'/artifacts/$name- \
        '"$build"'/corpus/$name '"$build"'/seeds/$name $kept \
        > '"$build"'/logs/$name.log 2>&1 || { echo "FUZZ FAILURE in $name:"; tail -40 '"$build"'/logs/$name.log; exit 255; }
    execs=$(grep -o "stat::number_of_executed_units: *[0-9]*" '"$build"'/logs/$name.log | grep -o "[0-9]*$")
    cov=$(grep -o "cov: [0-9]*" '"$build"'/logs/$name.log | tail -1)
    echo "fuzz $name: $execs executions, $cov"
'
