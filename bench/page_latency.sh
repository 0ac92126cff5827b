#!/usr/bin/env bash
# Keystroke-to-painted-preview latency of the real window, and the time to open a large file.
#
#   bench/page_latency.sh [path/to/tavrin] [sizes in KB...]     (defaults: build/release/tavrin 300 5000)
#
# Starts tavrin on a private Xvfb display (no window manager: the keyboard follows the pointer) with TAVRIN_PAGE_CONSOLE=1, which makes the page's console
# lines reach the output (WebKit writes them to standard error). The page prints one "tavrin-timing" line per preview refresh
# (characters, ms from the first keystroke to the painted preview, ms in the bridge and service,
# ms to apply and paint) and one "tavrin-open" line per opened file (ms from asking for the file to
# its text being painted). The script opens each document through File > Open (typing its path
# into the GTK chooser), types single keystrokes at the top of the text, then a fast burst, and
# prints the figures. Needs Xvfb and xdotool (packages xvfb, xdotool).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/release/tavrin}
shift || true
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(300 5000)
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool (packages xvfb, xdotool, python3)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb="" app=""
cleanup() {
  set +e
  if [[ -n $app ]]; then kill "$app" 2>/dev/null; wait "$app" 2>/dev/null; fi
  if [[ -n $xvfb ]]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -noreset -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"

# A realistic document: headings, paragraphs with inline markup, lists, a table and code, repeated.
make_doc() {  # size_kb file
  python3 - "$1" "$2" <<'EOF'
import sys
size, path = int(sys.argv[1]) * 1024, sys.argv[2]
block = """## Section {n}

Paragraph {n} with **bold**, *italic*, `code` and a [link](https://example.com/{n}). It runs on for a
while so that lines wrap in the preview the way real prose does, with commas, clauses and words.

- first item of list {n}
- second item with `inline code`
  1. nested ordered item
  2. another one

| Column A | Column B | Total |
|:---------|:--------:|------:|
| a{n}     | b{n}     | {n}   |
| more     | cells    | 42    |

```
code block {n}
  indented line
```

> A quoted line in section {n}.

"""
out, n = [], 0
total = 0
while total < size:
    part = block.format(n=n)
    out.append(part)
    total += len(part)
    n += 1
open(path, "w").write("# Benchmark document\n\n" + "".join(out))
EOF
}

mkdir -p "$work/home" "$work/logs"
GSETTINGS_BACKEND=memory TAVRIN_HOME="$work/home" TAVRIN_LOG_DIR="$work/logs" TAVRIN_PAGE_CONSOLE=1 \
  "$bin" >"$work/err" 2>"$work/out" &  # the web process writes the page's console to standard error
app=$!
win=$(xdotool search --sync --onlyvisible --name '^tavrin$' | head -1)
for _ in $(seq 100); do grep -q tavrin-timing "$work/out" 2>/dev/null && break; sleep 0.1; done
sleep 1

lines() { grep -ac "$1" "$work/out" || true; }
# Waits until the count of lines matching $1 exceeds $2 (up to $3 seconds).
await_more() {
  local deadline=$((SECONDS + ${3:-60}))
  while (( $(lines "$1") <= $2 )); do
    if (( SECONDS >= deadline )); then
      echo "timed out waiting for $1" >&2
      import -window root "${TMPDIR:-/tmp}/page_latency_timeout.png" 2>/dev/null || true
      grep -a CONSOLE "$work/out" | tail -5 >&2 || true
      return 1
    fi
    sleep 0.05
  done
}

for kb in "${sizes[@]}"; do
  doc="$work/doc-${kb}k.md"
  make_doc "$kb" "$doc"
  before=$(lines tavrin-open)
  xdotool key --clearmodifiers ctrl+o
  chooser=$(xdotool search --sync --onlyvisible --name 'Open Markdown' | head -1)
  # Without a window manager the keyboard follows the pointer.
  xdotool mousemove --window "$chooser" 500 300
  xdotool windowfocus "$chooser"
  sleep 2
  xdotool key --clearmodifiers ctrl+l
  xdotool type --delay 5 "$doc"
  # The chooser's completion may take the first Return; press it until the chooser has gone.
  for _ in 1 2 3; do
    sleep 1
    xdotool search --onlyvisible --name 'Open Markdown' >/dev/null || break
    xdotool key --clearmodifiers Return
  done
  await_more tavrin-open "$before" 300
  # The caret to the start of the text: click into the editor, then Ctrl+Home.
  xdotool mousemove --window "$win" 300 200 click 1
  xdotool windowfocus "$win"
  xdotool key --clearmodifiers ctrl+Home
  sleep 2
  settle=$( (( kb > 1000 )) && echo 4 || echo 1.5 )
  for i in $(seq 8); do
    before=$(lines tavrin-timing)
    xdotool key --clearmodifiers x
    await_more tavrin-timing "$before" 60
    sleep "$settle"
  done
  # A fast burst: with a long document, refreshes must not pile up behind the keystrokes.
  before=$(lines tavrin-timing)
  start=$(date +%s%N)
  xdotool type --delay 40 "burst of typing"
  typed=$(( ($(date +%s%N) - start) / 1000000 ))
  sleep $( (( kb > 1000 )) && echo 12 || echo 3 )
  after=$(lines tavrin-timing)
  python3 - "$kb" "$work/out" "$((after - before))" "$typed" <<'EOF'
import json, re, statistics, sys
kb, path, burst_refreshes, typed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
timings, opens = [], []
for line in open(path, errors="replace"):
    m = re.search(r"tavrin-(timing|open) (\{.*\})", line)
    if not m: continue
    (timings if m.group(1) == "timing" else opens).append(json.loads(m.group(2)))
big = [t for t in timings if t["chars"] > int(kb) * 900]
keys = [t for t in big if t["sinceInput"] >= 0][-9 - burst_refreshes:-burst_refreshes or None][:8]
lat = [t["sinceInput"] for t in keys]
print(f"{kb} KB: open {opens[-1]['ms']} ms to show text ({opens[-1]['chars']} chars); "
      f"keystroke to painted preview median {statistics.median(lat):.0f} ms, max {max(lat)} ms "
      f"(bridge+render median {statistics.median(t['bridge'] for t in keys):.0f} ms, "
      f"apply+paint median {statistics.median(t['paint'] for t in keys):.0f} ms, "
      f"of which parsing and swapping the changed blocks {statistics.median(t.get('apply', 0) for t in keys):.0f} ms); "
      f"burst of 15 keys in {typed} ms gave {burst_refreshes} refreshes")
EOF
  # Back to an empty document for the next size, discarding the edits.
  xdotool key --clearmodifiers ctrl+n
  sleep 1
  xdotool key --clearmodifiers shift+Tab shift+Tab Return  # "Discard", left of the focused "Save"
  sleep 1
done
