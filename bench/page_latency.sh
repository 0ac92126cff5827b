#!/usr/bin/env bash
# Latency and memory of the real window with large documents: opening, keystrokes, scrolling.
#
#   bench/page_latency.sh [path/to/tavrin] [sizes in KB...]     (defaults: build/release/tavrin 300 5000)
#
# Runs bench/page_latency.mjs, which drives the program through WebKitWebDriver on a private Xvfb
# display with the page tests' harness: it opens a generated document of each size, types single
# keys spread over the text, scrolls with sync on, types a fast burst, and prints one line of
# figures per size. A fresh window per size gives each its own memory figures. Needs
# node, Xvfb and WebKitWebDriver (packages nodejs, xvfb, webkit2gtk-driver).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/release/tavrin}
shift || true
[[ -x $bin ]] || { echo "no program at $bin (build it with scripts/build release)" >&2; exit 1; }
[[ $# -gt 0 ]] || set -- 300 5000
for kb in "$@"; do
  TAVRIN_BINARY=$(realpath "$bin") node "$root/bench/page_latency.mjs" "$kb"
done
