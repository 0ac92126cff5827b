#!/usr/bin/env bash
# Drives the real window: starts tavrin without arguments on a private Xvfb display with its own
# application and log folders, and watches the session log for what the page and the menu do.
set -euo pipefail
bin=$1
outdir=${2:-.}
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (packages xvfb, xdotool)"; exit 77; }
done
work=$(mktemp -d)
xvfb=""
app=""
cleanup() {
  set +e  # a killed child's status must not stop the cleanup half-way
  if [[ -n $app ]]; then kill "$app" 2>/dev/null; wait "$app" 2>/dev/null; fi
  if [[ -n $xvfb ]]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- program output" >&2; cat "$work/out" "$work/err" >&2 || true
  exit 1
}

# A display of our own; Xvfb picks a free number and tells it through the descriptor.
exec 3>"$work/display"
Xvfb -displayfd 3 -noreset -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$work/display")"

# A saved watch that must resume at start: its folder holds one Markdown file.
mkdir -p "$work/home" "$work/watched" "$work/logs"
printf '# Watched\n' >"$work/watched/note.md"
printf '{"settings":{"default_format":"html","output_folder":"","style":"default","watch_folder":"%s","watch_enabled":true}}' \
  "$work/watched" >"$work/home/state.json"

GSETTINGS_BACKEND=memory TAVRIN_HOME="$work/home" TAVRIN_LOG_DIR="$work/logs" "$bin" >"$work/out" 2>"$work/err" &
app=$!

# Waits up to 60 s for a text in the session log.
await_log() {
  for _ in $(seq 600); do
    grep -rqsF -- "$1" "$work/logs" && return 0
    kill -0 "$app" 2>/dev/null || fail "program ended early while waiting for $1"
    sleep 0.1
  done
  fail "timed out waiting for $1"
}

# Waits up to 30 s for a visible window with a matching name. Polled rather than xdotool's --sync,
# which dies with BadWindow when a window vanishes while it walks the tree.
await_window() {
  for _ in $(seq 300); do
    [[ -n $(xdotool search --onlyvisible --name "$1" 2>/dev/null) ]] && return 0
    sleep 0.1
  done
  fail "timed out waiting for the window $1"
}

await_log '"operation":"Status"'            # the page loaded and its first bridge call came back
for _ in $(seq 300); do [[ -f $work/watched/note.html ]] && break; sleep 0.1; done
[[ -f $work/watched/note.html ]] || fail "the saved watch did not resume"

await_window '^tavrin$'
sleep 1
import -window root "$outdir/window.png" 2>/dev/null || true
xdotool key --clearmodifiers ctrl+o         # File > Open… through its accelerator
await_log '"id":"open"'                     # the menu command reached the host and went to the page
# The page answers the "menu" event by calling OpenFiles, which shows the open dialog and is logged
# once the dialog closes: cancel it.
await_window '^Open Markdown$'
sleep 0.5
xdotool key --clearmodifiers Escape
await_log '"operation":"OpenFiles"'
xdotool key --clearmodifiers ctrl+q         # File > Quit
for _ in $(seq 200); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then fail "the program did not end after Quit"; fi
status=0
wait "$app" || status=$?
app=""
[[ $status -eq 0 ]] || fail "exit status $status"
echo "window ok"
