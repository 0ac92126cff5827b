#!/usr/bin/env bash
# Builds the .deb with CPack and checks its control fields, its files, the desktop entry, that the
# packaged program and its window module run, its man page and bash completion, that apt can
# resolve its dependencies, and lintian's verdict.
set -euo pipefail
build=$1
source=$2
for tool in cpack dpkg-deb desktop-file-validate; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (scripts/bootstrap --tests installs it)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/tavrin_*_amd64.deb)

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == tavrin ]] || fail "package name"
[[ $(field Version) == 0.2.1 ]] || fail "version $(field Version)"
[[ $(field Recommends) == *chromium* ]] || fail "recommends chromium"
depends=$(field Depends)
for lib in libgtk-3-0 libwebkit2gtk-4.1-0 libc6; do
  [[ $depends == *"$lib"* ]] || fail "depends lacks $lib: $depends"
done

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/tavrin ./usr/share/applications/tavrin.desktop ./usr/share/man/man1/tavrin.1.gz \
            ./usr/share/icons/hicolor/48x48/apps/tavrin.png ./usr/share/icons/hicolor/256x256/apps/tavrin.png \
            ./usr/share/doc/tavrin/copyright ./usr/share/bash-completion/completions/tavrin; do
  grep -qxF "$path" <<<"$files" || fail "missing $path"
done
if grep -q -e '_test$' -e 'node_modules' <<<"$files"; then fail "test files packaged"; fi
grep -qE '^\./usr/lib/(.*/)?tavrin/tavrin-window\.so$' <<<"$files" || fail "missing the window module"
grep -qE '^\./usr/lib/(.*/)?tavrin/libtavrin-engine\.so$' <<<"$files" || fail "missing the engine library"

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/tavrin.desktop"
grep -qx 'Exec=tavrin' "$work/root/usr/share/applications/tavrin.desktop" || fail "Exec line"
[[ $("$work/root/usr/bin/tavrin" --version) == 0.2.1 ]] || fail "packaged program does not run"
# Without arguments the packaged program finds its window module: with no display it gets as far
# as the toolkit, which says so.
window=$(env -u DISPLAY -u WAYLAND_DISPLAY TAVRIN_HOME="$work/home" TAVRIN_LOG_DIR="$work/logs" \
  "$work/root/usr/bin/tavrin" 2>&1) && fail "the window started without a display"
[[ $window == "cannot open the window: no display"* ]] || fail "packaged window: $window"
zcat "$work/root/usr/share/man/man1/tavrin.1.gz" | grep -q '^\.SH EXIT STATUS' || fail "man page"
zcat "$work/root/usr/share/man/man1/tavrin.1.gz" | grep -q 'files\\-from' || fail "man page lacks --files-from"
bash "$(dirname "$0")/check_completion.sh" "$work/root/usr/share/bash-completion/completions/tavrin" ||
  fail "bash completion"

if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
  apt-get install -s -qq "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt cannot install the package"; }
fi
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian errors"; }
fi
echo "package ok: $deb"
