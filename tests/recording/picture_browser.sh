#!/usr/bin/env bash
# The checker's picture of a recording in a real browser, headless Chromium:
# the page loads with no console message (its policy forbids every fetch,
# so one would show there), its DOM holds a lane per device and pipe and
# the mark, and its screenshot shows the lanes and the timed-out request's
# bar. Without Chromium the test fails: tools/install-deps.sh host installs
# it.
#   picture_browser.sh CHECKER CORPUS_DIR SCRATCH_DIR
set -euo pipefail
checker=$1 corpus=$2 dir=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$dir" && mkdir -p "$dir"
cd "$dir"

browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "FAILED: no chromium on PATH; tools/install-deps.sh host installs it"
  exit 1
fi

runs=0
# chromium NAME ARGS...: one headless run with a fresh profile; its
# standard error (with the page's console) in NAME.err.
chromium() {
  local name=$1
  shift
  runs=$((runs + 1))
  local flags=(--headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update
               --disable-sync --enable-logging=stderr --v=0 --user-data-dir="$dir/profile-$runs")
  # The sandbox cannot start as root; only then is it left out.
  [ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
  timeout 120 "$browser" "${flags[@]}" "$@" 2>"$name.err"
}
console() { grep -F ":CONSOLE" "$1" || true; }

failures=0 cases=0
fail() { echo "FAILED $*"; failures=$((failures + 1)); }

# The check itself: a page that breaks its own policy shows in the console.
cases=$((cases + 1))
printf '%s\n' "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'\"/>" \
  '</head><body><img src="http://example.invalid/x.png"/></body></html>' >breaks-policy.html
chromium breaks-policy --dump-dom "file://$dir/breaks-policy.html" >/dev/null
[ -n "$(console breaks-policy.err)" ] || fail "console-check: a blocked fetch left no console line in breaks-policy.err"

# The station's recording with a request under way at the stop (ends.qvrec),
# line 10, its time-out, marked as a replay's message names it.
"$checker" --picture "$corpus/ends.qvrec" -o page.html --mark "$corpus/ends.qvrec:10"

cases=$((cases + 1))
chromium dom --dump-dom "file://$dir/page.html" >dom.html
for lane in listings "device 0" "device 0 pipe 1" "device 0 pipe 5" "device 1" "device 1 pipe 1" "device 1 pipe 2" \
            "device 1 pipe 3"; do
  grep -qF "<g class=\"lane\" data-lane=\"$lane\">" dom.html || fail "dom: no lane \"$lane\" in dom.html"
done
grep -qF '<g id="mark" data-line="10">' dom.html || fail "dom: no mark of line 10 in dom.html"
for bar in 'read timeout" data-line="10"' 'read unfinished" data-line="22"' 'write unfinished" data-line="23"' \
           'write failed" data-line="16"' 'reset" data-line="11"'; do
  grep -qF "class=\"$bar" dom.html || fail "dom: no $bar in dom.html"
done
[ -z "$(console dom.err)" ] || fail "dom: the console has: $(console dom.err)"

cases=$((cases + 1))
chromium screenshot --hide-scrollbars --window-size=1300,900 --screenshot="$dir/picture.png" "file://$dir/page.html"
[ -z "$(console screenshot.err)" ] || fail "screenshot: the console has: $(console screenshot.err)"
if [ ! -s picture.png ]; then
  fail "screenshot: no picture.png"
else
  # The lanes' two backgrounds, each over thousands of pixels, and the
  # timed-out read's bar (its hatching's ground, far more than the legend's
  # swatch of it holds).
  counts=$(/usr/bin/python3 "$here/png_colours.py" picture.png eceef2 f6f7f9 ffd9a8)
  odd=$(echo "$counts" | awk '$1 == "eceef2" { print $2 }')
  even=$(echo "$counts" | awk '$1 == "f6f7f9" { print $2 }')
  timeout=$(echo "$counts" | awk '$1 == "ffd9a8" { print $2 }')
  [ "$odd" -gt 50000 ] && [ "$even" -gt 50000 ] || fail "screenshot: the lanes do not show ($odd and $even pixels)"
  [ "$timeout" -gt 2000 ] || fail "screenshot: the timed-out read's bar does not show ($timeout pixels)"
  echo "the screenshot: $dir/picture.png"
fi

echo "$cases cases in $runs browser runs, $failures failures"
[ "$failures" -eq 0 ]
