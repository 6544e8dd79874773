#!/bin/sh
# Whether a target left the source tree as it found it. `record NAME` notes
# what git shows of the tree (every untracked, ignored and changed file, each
# with a checksum of its contents) in BUILD/tree-NAME.txt; `compare NAME`
# lists every entry new since then and fails when there is one. The build
# directory is left out wherever it lies, and so is build/, the default one.
# Usage: tools/tree-check.sh BUILD record|compare NAME
set -u
build=$1 action=$2 name=$3
root=$(cd "$(dirname "$0")/.." && pwd)
notes="$build/tree-$name.txt"
mkdir -p "$build"
inside=""
case "$(cd "$build" && pwd)/" in
"$root"/*) inside=$(cd "$build" && pwd); inside=${inside#"$root"/} ;;
esac

state() {
    # Only reads: no optional locks, so git's index is never refreshed beside
    # other work in the same tree.
    git -C "$root" --no-optional-locks status --porcelain --ignored --untracked-files=all |
    while IFS= read -r line; do
        path=${line#???}
        case "$path" in
        build/*) continue ;;
        "$inside"/*) [ -n "$inside" ] && continue ;;
        esac
        sum=""
        [ -f "$root/$path" ] && sum=$(cksum < "$root/$path")
        printf '%s %s\n' "$line" "$sum"
    done | sort
}

if ! git -C "$root" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    echo "tree: not a git work tree, not checked"
    exit 0
fi
case "$action" in
record)
    state > "$notes"
    ;;
compare)
    [ -f "$notes" ] || { echo "tree: nothing recorded in $notes"; exit 1; }
    new=$(state | comm -13 "$notes" -)
    if [ -z "$new" ]; then
        echo "tree: unchanged"
        exit 0
    fi
    count=$(printf '%s\n' "$new" | wc -l)
    [ "$count" -eq 1 ] && entries="1 new entry" || entries="$count new entries"
    echo "tree: $entries since the start (status, path, checksum):"
    printf '%s\n' "$new" | sed 's/^/  /'
    exit 1
    ;;
*)
    echo "usage: $0 BUILD record|compare NAME" >&2
    exit 2
    ;;
esac
