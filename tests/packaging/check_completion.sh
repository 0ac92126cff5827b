#!/usr/bin/env bash
# Checks the bash completion file: what it offers for commands, flags, formats, style names,
# folders and .md inputs. Usage: check_completion.sh <completion file>
set -euo pipefail
export LC_ALL=C  # one sort order for the expected lists
file=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# shellcheck source=/dev/null
source "$file"
[[ $(complete -p tavrin) == *"-F _tavrin"* ]] || fail "not registered for tavrin"

mkdir -p "$work/docs/sub dir"
touch "$work/docs/a.md" "$work/docs/B.MD" "$work/docs/my notes.md" "$work/docs/c.txt"
cd "$work/docs"

# Completes the command line given as words (the last one is being typed); prints the sorted
# candidates on one line.
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _tavrin
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' ' -
}

check() {
  local want=$1
  shift
  local got
  got=$(offers "$@")
  [[ $got == "$want" ]] || fail "tavrin ${*:2}: got '$got', want '$want'"
}

check "--help --version convert help mcp version" tavrin ""
check "convert" tavrin con
check "convert" tavrin help ""
check "docx html pdf" tavrin convert --to ""
check "pdf" tavrin convert a.md --to p
check "academic business compact default github github-like serif" tavrin convert --style ""
check "--files-from" tavrin convert --f
check "--out --output" tavrin convert a.md --ou
check "--embed-pictures --files-from --help --highlight --out --output --page-numbers --reference-doc --style --to --toc --watch -j -o" tavrin convert a.md -
check "B.MD a.md my notes.md sub dir" tavrin convert ""
check "sub dir" tavrin convert --out ""
check "B.MD a.md c.txt my notes.md sub dir" tavrin convert a.md -o ""
check "" tavrin mcp ""
echo "completion ok"
