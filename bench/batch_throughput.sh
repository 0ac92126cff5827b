#!/usr/bin/env bash
# Whole-process throughput of batch conversion: files per second of one `tavrin convert` over
# 1,000 small files and over 100 larger ones, at -j 1 and at -j $(nproc), for DOCX and HTML
# (and PDF for a smaller set when BENCH_PDF=1, since each PDF starts its own browser).
#   bench/batch_throughput.sh [path/to/tavrin]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tavrin=${1:-$root/build/release/tavrin}
[[ -x $tavrin ]] || { echo "no tavrin at $tavrin (scripts/build release)" >&2; exit 1; }
cores=$(nproc)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TAVRIN_HOME=$work/home TAVRIN_LOG_DIR=$work/logs

# One section of an ordinary document: headings, emphasis, a list, a table, code and a quote.
section() {
  cat <<MD
## Section $1

This paragraph has **bold**, *emphasis*, \`inline code\` and a [link](https://example.com/$1).
It runs over two lines, as Markdown written in an editor does.

- First point of section $1
- Second point
  - A nested point

| Region | Sales | Change |
|--------|------:|-------:|
| North  |   $1 |    +8% |
| South  |    95 |    -2% |

\`\`\`c
int section_$1(void) { return $1; }
\`\`\`

> A quoted remark in section $1.

MD
}

make_set() {  # folder, count, sections per file
  mkdir -p "$1"
  local body
  body=$(for ((s = 1; s <= $3; s++)); do section "$s"; done)
  for ((i = 0; i < $2; i++)); do
    printf '# Document %d\n\n%s\n' "$i" "$body" >"$1/doc$(printf %04d "$i").md"
  done
}

make_set "$work/small" 1000 1
make_set "$work/large" 100 60
make_set "$work/pdf" 20 3
printf 'set    files  size/file\n'
for set in small large pdf; do
  printf '%-6s %5d  %6d B\n' "$set" "$(ls "$work/$set" | wc -l)" "$(stat -c %s "$work/$set/doc0000.md")"
done
printf '\n%-6s %-5s %-6s %9s %9s\n' set to jobs seconds files/s

run() {  # set, format, jobs
  local count out start end
  count=$(ls "$work/$1" | wc -l)
  out=$work/out-$1-$2-$3
  start=$(date +%s.%N)
  find "$work/$1" -name '*.md' | "$tavrin" convert --files-from - --to "$2" --out "$out" -j "$3" >/dev/null
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v n="$count" -v set="$1" -v fmt="$2" -v j="$3" \
    'BEGIN { printf "%-6s %-5s %-6s %9.2f %9.2f\n", set, fmt, j, e - s, n / (e - s) }'
}

for set in small large; do
  for format in docx html; do
    run "$set" "$format" 1
    run "$set" "$format" "$cores"
  done
done
if [[ ${BENCH_PDF:-0} == 1 ]]; then
  run pdf pdf 1
  run pdf pdf "$cores"
fi
