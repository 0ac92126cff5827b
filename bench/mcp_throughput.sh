#!/usr/bin/env bash
# Whole-process throughput of `tavrin mcp`: N requests for one tool on a typical ~20 KB
# Markdown document, piped through one server process; prints requests per second.
#   bench/mcp_throughput.sh [path/to/tavrin] [requests] [tool] [runs]
# tool: preview_markdown (default), convert_to_html, convert_to_docx, or ping (protocol only).
# runs: server processes run one after another on the same requests (default 1); with more
# than one, the median of each figure follows.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/release/tavrin}
count=${2:-2000}
tool=${3:-preview_markdown}
runs=${4:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$count" "$tool" >"$work/requests" <<'PY'
import json, sys
count, tool = int(sys.argv[1]), sys.argv[2]
section = """## Section {n}

Paragraph with *emphasis*, **strong text**, `inline code` and a [link](https://example.com/{n}).
It runs over a second line & mentions <angle brackets> so escaping has work to do.

- first point of section {n}
- second point with **bold**
  - a nested point
1. numbered
2. list

> A block quote that spans
> two lines.

```python
def f{n}(x):
    return x * {n}
```

| Name | Value | Note |
|------|------:|------|
| a{n} | {n} | plain |
| b{n} | {n}.5 | *styled* |

"""
doc = "# Benchmark document\n\n"
n = 0
while len(doc.encode()) < 20 * 1024:
    n += 1
    doc += section.format(n=n)
sys.stderr.write(f"document: {len(doc.encode())} bytes, {count} requests of {tool}\n")
for i in range(count):
    if tool == "ping":
        req = {"jsonrpc": "2.0", "id": i, "method": "ping"}
    else:
        req = {"jsonrpc": "2.0", "id": i, "method": "tools/call",
               "params": {"name": tool, "arguments": {"markdown": doc}}}
    print(json.dumps(req, separators=(",", ":")))
PY

export TAVRIN_HOME="$work/home"
# Wall, user and system seconds of the server: on a shared machine the wall time follows the
# load, the CPU time much less.
TIMEFORMAT='%R %U %S'
# The session log's console copy goes to standard error; keep it off the terminal.
for ((run = 1; run <= runs; run++)); do
  { time "$bin" mcp <"$work/requests" >"$work/responses" 2>"$work/stderr"; } 2>"$work/time"
  answered=$(wc -l <"$work/responses")
  errors=$(grep -c '"isError":true' "$work/responses" || true)
  echo "$(cat "$work/time") $answered $errors" >>"$work/runs"
done
python3 - "$work/runs" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
figures = []
for wall, user, system, answered, errors in rows:
    wall, cpu, answered = float(wall), float(user) + float(system), int(answered)
    figures.append((answered / wall, answered / cpu))
    print(f"{answered} responses ({errors} tool errors) in {wall:.3f} s: {answered / wall:.0f} requests/s"
          f" (CPU {cpu:.3f} s: {answered / cpu:.0f} requests per CPU second)")
if len(figures) > 1:
    print(f"median of {len(figures)} runs: {statistics.median(f[0] for f in figures):.0f} requests/s,"
          f" {statistics.median(f[1] for f in figures):.0f} requests per CPU second")
PY
