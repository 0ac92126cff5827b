#!/usr/bin/env bash
# Whole-process timing of PDF export: the median wall time of `tavrin convert --to pdf` and of
# the browser's own `--headless --print-to-pdf` on the same print page, in one run.
#   bench/pdf_timing.sh [path/to/tavrin] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tavrin=${1:-$root/build/release/tavrin}
runs=${2:-7}
browser=""
for name in google-chrome google-chrome-stable chromium chromium-browser microsoft-edge msedge; do
  browser=$(command -v "$name" || true)
  [[ -n $browser ]] && break
done
[[ -n $browser ]] || { echo "no Chromium-family browser on PATH (Debian package chromium)" >&2; exit 1; }
[[ -x $tavrin ]] || { echo "no tavrin at $tavrin (scripts/build release)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/sample.md" <<'MD'
# Quarterly Report

This report sums up the **third quarter** with *some* `inline code` and a [link](https://example.com).

## Highlights

- Revenue grew by 12%
- Costs fell
  - Travel
  - Hosting

1. First step
2. Second step

## Figures

| Region | Sales | Change |
|--------|------:|-------:|
| North  |   120 |    +8% |
| South  |    95 |    -2% |

```c
int main(void) {
  return 0;
}
```

> A quoted remark.
MD

"$tavrin" convert "$work/sample.md" --to html --out "$work/page" >/dev/null
page="$work/page/sample.html"
flags=(--headless --disable-gpu --no-pdf-header-footer)
[[ $EUID -eq 0 ]] && flags+=(--no-sandbox)

ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

tavrin_times=() browser_times=()
for ((i = 0; i < runs; i++)); do
  t0=$(ms)
  "$tavrin" convert "$work/sample.md" --to pdf --out "$work/pdf" >/dev/null
  t1=$(ms)
  [[ $(head -c 4 "$work/pdf/sample.pdf") == "%PDF" ]] || { echo "tavrin wrote no PDF" >&2; exit 1; }
  profile=$(mktemp -d)
  "$browser" "${flags[@]}" --user-data-dir="$profile" --print-to-pdf="$work/direct.pdf" "file://$page" 2>/dev/null
  t2=$(ms)
  rm -rf "$profile"
  tavrin_times+=($((t1 - t0)))
  browser_times+=($((t2 - t1)))
done

echo "runs: $runs, browser: $browser"
echo "tavrin convert --to pdf: median $(printf '%s\n' "${tavrin_times[@]}" | median) ms (${tavrin_times[*]})"
echo "$(basename "$browser") --headless --print-to-pdf: median $(printf '%s\n' "${browser_times[@]}" | median) ms (${browser_times[*]})"
