#!/usr/bin/env bash
# Keystroke-to-painted-preview latency of the real window, and the time to open a large file.
#
#   bench/page_latency.sh [path/to/tavrin] [sizes in KB...]     (defaults: build/release/tavrin 300 5000)
#
# Runs bench/page_latency.mjs, which drives the program through WebKitWebDriver on a private Xvfb
# display with the page tests' harness: it opens a generated document of each size, types single
# keys at the top of the text, then a fast burst, and prints one line of figures per size. Needs
# node, Xvfb and WebKitWebDriver (packages nodejs, xvfb, webkit2gtk-driver).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/release/tavrin}
shift || true
[[ -x $bin ]] || { echo "no program at $bin (build it with scripts/build release)" >&2; exit 1; }
TAVRIN_BINARY=$(realpath "$bin") exec node "$root/bench/page_latency.mjs" "$@"
