#!/usr/bin/env bash
# Delay between saving a Markdown file and the watch's report line, measured on the whole
# process: `tavrin convert DIR --watch` runs as a child; each round rewrites notes.md in place
# (one close-after-write, so one line) and times until the line is read.
#   bench/watch_latency.sh [path/to/tavrin] [rounds]     FORMAT=html|docx|pdf|rtf (default html)
# FORMAT=rtf fails every conversion at once, which leaves the notifier and loop alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tavrin=${1:-$root/build/release/tavrin}
[[ -x $tavrin ]] || tavrin=$root/build/test/tavrin
rounds=${2:-200}
format=${FORMAT:-html}

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-watch-bench-XXXXXX")
mkdir -p "$work/docs" "$work/home" "$work/logs"
printf '# notes\n\nSome *text* and a [link](https://example.com).\n' >"$work/docs/notes.md"

coproc WATCH { TAVRIN_HOME=$work/home TAVRIN_LOG_DIR=$work/logs exec "$tavrin" convert "$work/docs" --watch --to "$format" 2>"$work/stderr"; }
watch_pid=$WATCH_PID
cleanup() {
  kill -INT "$watch_pid" 2>/dev/null || true
  wait "$watch_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

read -r -t 30 -u "${WATCH[0]}" first || { echo "no initial line" >&2; exit 1; }
# The notifier starts after the initial pass: save a probe until it is reported.
for _ in $(seq 100); do
  printf '# probe\n' >"$work/docs/probe.tmp" && mv "$work/docs/probe.tmp" "$work/docs/probe.md"
  if read -r -t 0.2 -u "${WATCH[0]}" line; then break; fi
done
while read -r -t 0.3 -u "${WATCH[0]}" line; do :; done  # drain

samples=()
extra=0
for i in $(seq "$rounds"); do
  t0=$EPOCHREALTIME
  printf '# notes %d\n\nSome *text* and a [link](https://example.com).\n' "$i" >"$work/docs/notes.md"
  read -r -t 10 -u "${WATCH[0]}" line || { echo "round $i: no report line" >&2; exit 1; }
  t1=$EPOCHREALTIME
  samples+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) * 1000 }')")
  # A second line for the same save would be a duplicate conversion.
  if read -r -t 0.02 -u "${WATCH[0]}" dup; then extra=$((extra + 1)); fi
done

echo "format $format, $rounds saves, first line: $first"
echo "last line: $line"
printf '%s\n' "${samples[@]}" | sort -n | awk -v extra="$extra" '
  { v[NR] = $1; sum += $1 }
  END {
    printf "save -> report line (ms): min %.3f  median %.3f  p95 %.3f  max %.3f  mean %.3f\n",
      v[1], v[int((NR + 1) / 2)], v[int(NR * 0.95)], v[NR], sum / NR
    printf "extra lines beyond one per save: %d\n", extra
  }'
