#!/bin/sh
# One phase of `make test`: runs the command with its output shown and kept,
# and notes the outcome in BUILD/test-summary.txt; --summary prints the notes
# as the last lines and fails when a phase did.
# Usage: tools/test-phase.sh BUILD NAME COMMAND...   or   tools/test-phase.sh BUILD --summary
set -u
build=$1 name=$2
shift 2
notes="$build/test-summary.txt"
if [ "$name" = "--summary" ]; then
    echo "== make test summary"
    [ -s "$notes" ] || { echo "no phase ran"; exit 1; }
    cat "$notes"
    # The host and emulator counts together, as one plain closing line.
    sed -n 's/.* \([0-9]*\) of \([0-9]*\) tests .*/\1 \2/p' "$notes" |
        awk '{ p += $1; t += $2 } END { printf "make test: %d passed, %d failed\n", p, t - p }'
    if grep -q "FAILED" "$notes"; then exit 1; fi
    exit 0
fi
log="$build/test-$name.log"
start=$(date +%s)
{ "$@" 2>&1; echo $? > "$log.status"; } | tee "$log"
status=$(cat "$log.status")
seconds=$(( $(date +%s) - start ))
# ctest ends with "N% tests passed, F tests failed out of T"; run.sh prints a
# line per fuzz target and FUZZ FAILURE for one that crashed; tree-check.sh
# a line "tree: ...".
counts=$(grep -o "[0-9]* tests failed out of [0-9]*" "$log" | tail -1)
if [ -n "$counts" ]; then
    failed=${counts%% tests*}
    total=${counts##* }
    detail="$((total - failed)) of $total tests"
elif grep -q "^tree: " "$log"; then
    # tools/tree-check.sh: unchanged, or how many entries are new.
    detail="source tree $(sed -n 's/^tree: \([^(:]*\).*/\1/p' "$log" | head -1 | sed 's/ *$//')"
elif grep -q "test suites\? ran" "$log"; then
    # GoogleTest programs run whole: one "... ran." line each.
    detail="$(grep -c "test suites\? ran" "$log") programs run whole"
else
    detail="$(grep -c "^fuzz .*executions" "$log") targets ran, $(grep -c "^FUZZ FAILURE" "$log") crashed"
fi
if [ "$status" -eq 0 ]; then outcome=passed; else outcome=FAILED; fi
printf "%-9s %-7s %s in %d s (log: %s)\n" "$name:" "$outcome" "$detail" "$seconds" "$log" >> "$notes"
exit "$status"
