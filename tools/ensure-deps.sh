#!/bin/sh
# Installs the Debian packages the build needs when they are missing: with
# apt-get when run as root, otherwise it names the one command to run.
# Usage: tools/ensure-deps.sh package...
set -eu
missing=""
for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages:$missing" >&2
    case "$missing" in
    *:i386*) echo "Run: sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install -y$missing" >&2 ;;
    *) echo "Run: sudo apt-get install -y$missing" >&2 ;;
    esac
    exit 1
fi
echo "Installing:$missing" >&2
export DEBIAN_FRONTEND=noninteractive
# The 32-bit host build links 32-bit libraries (libpng, zlib) from Debian's i386 architecture.
case "$missing" in
*:i386*)
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
        apt-get update
    fi
    ;;
esac
if ! apt-get install -y --no-install-recommends $missing; then
    apt-get update
    apt-get install -y --no-install-recommends $missing
fi
