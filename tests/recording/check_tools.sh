#!/usr/bin/env bash
# quelvix-check-recording's commands as a station engineer runs them: each
# case's exit code and a line its output must hold, standard input read
# for "-", and a redacted file that the checker loads again.
#   check_tools.sh CHECKER CORPUS_DIR SCRATCH_DIR
set -euo pipefail
checker=$1 corpus=$2 dir=$3
rm -rf "$dir" && mkdir -p "$dir"
cd "$dir"
station=$corpus/station.qvrec

# A copy of the station recording with one byte of the write on device 1
# pipe 2 changed (line 8), and every time moved.
sed -e '8s/"data":"68656c6c6f"/"data":"68656c6c70"/' -e 's/"t":0\.0/"t":9.0/' "$station" >changed.qvrec
cmp -s changed.qvrec "$station" && { echo "FAILED: changed.qvrec is no change"; exit 1; }
sed -e 's/"t":\([0-9]*\)\./"t":1\1./' -e 's/"ms":[0-9.]*/"ms":99.5/' "$station" >retimed.qvrec

# The station with the ends a recording stopped in the middle has: a
# request under way at the stop, and one whose driver said more.
ends=$corpus/ends.qvrec
sed -e '21s/"driver_count":6/"driver_count":7/' "$ends" >ends-changed.qvrec

failures=0 cases=0
# check NAME RC STDIN PATTERN ARGS...: the checker's exit code is RC and its
# standard output and error together hold the fixed string PATTERN (any,
# when PATTERN is empty).
check() {
  local name=$1 rc=$2 input=$3 pattern=$4
  shift 4
  cases=$((cases + 1))
  set +e
  "$checker" "$@" <"$input" >"$name.out" 2>&1
  local got=$?
  set -e
  if [ "$got" != "$rc" ] || { [ -n "$pattern" ] && ! grep -qF -- "$pattern" "$name.out"; }; then
    echo "FAILED $name: exit code $got (wanted $rc), output:"
    cat "$name.out"
    echo "(wanted a line with: $pattern)"
    failures=$((failures + 1))
  fi
}

none=/dev/null
check check-stdin 0 "$station" "(standard input): 19 events, 2 devices" -
check check-bad-stdin 1 "$corpus/bad_count.qvrec" "(standard input):3: \"count\" is 4294967295" -
check unknown-option 2 $none "unknown option --sumary" --sumary "$station"
check summary 0 $none "device 1 pipe 3      1        0      1       0       0       1         0          0          1       0        1           0    0.060  30.200" --summary "$station"
check summary-whole 0 $none "station.qvrec: 19 events, 2 devices, 0.012 to 32.000 ms; recorded by quelvix 1.0.0 (windows, x86)" --summary "$station"
check summary-stdin 0 "$station" "(standard input): 19 events, 2 devices, 0.012 to 32.000 ms" --summary -
check summary-bad 1 $none "truncated.qvrec:20: the file ends inside this line" --summary "$corpus/truncated.qvrec"
check summary-usage 2 $none "usage: quelvix-check-recording --summary FILE..." --summary
check diff-alike 0 $none "are alike: 19 events, times aside" --diff "$station" retimed.qvrec
check diff-differs 3 $none "device 1 pipe 2, event 2: $station:8 and changed.qvrec:8 differ: \"data\" differs from byte 4: 6f and 70" --diff "$station" changed.qvrec
check diff-stdin 3 changed.qvrec "device 1 pipe 2, event 2: $station:8 and (standard input):8 differ" --diff "$station" -
check diff-bad 1 $none "bad_version.qvrec:1: format version 99 is unknown" --diff "$station" "$corpus/bad_version.qvrec"
check diff-missing 1 $none "no-such.qvrec: No such file or directory" --diff no-such.qvrec "$station"
check diff-stdin-twice 2 "$station" "--diff: standard input can be only one of A and B" --diff - -
check diff-usage 2 $none "usage: quelvix-check-recording --diff A B" --diff "$station"
check summary-ends 0 $none "device 0 pipe 1      1        0      3       0       0       0        13          0          2       0        0           1    0.040  32.000" --summary "$ends"
check diff-driver-count 3 $none "device 0 pipe 1, event 3: $ends:21 and ends-changed.qvrec:21 differ: \"driver_count\" is 6 and 7" --diff "$ends" ends-changed.qvrec
check redact-ends 0 $none "" --redact serials,pipe:1,pipe:2 "$ends" ends-redacted.qvrec
check redacted-ends-load 0 $none "ends-redacted.qvrec: 22 events, 2 devices" ends-redacted.qvrec
check picture-ends 0 $none "" --picture "$ends" -o ends.html --mark 22
check redact 0 $none "" --redact serials,pipe:1,vendor "$station" redacted.qvrec
check redacted-loads 0 $none "redacted.qvrec: 19 events, 2 devices" redacted.qvrec
check redacted-serials 3 $none "listings, event 1: $station:2 and redacted.qvrec:2 differ: path 0 of \"paths\" is \"\\\\?\\usb#vid_1234&pid_5678#sn0001#{77f49320-16ef-11d2-ad51-006097b514dd}\" and \"\\\\?\\usb#vid_1234&pid_5678#serial1#{77f49320-16ef-11d2-ad51-006097b514dd}\"" --diff "$station" redacted.qvrec
check redacted-pipe 3 $none "device 0 pipe 1, event 2: $station:6 and redacted.qvrec:6 differ: \"data\" differs from byte 0: 6772656574696e6773 and 000000000000000000" --diff "$station" redacted.qvrec
check redact-stdin 0 "$station" "\"paths\":[\"\\\\\\\\?\\\\usb#vid_1234&pid_5678#serial1#" --redact serials - -
check redact-bad-rule 2 $none "--redact: \"pipes:1\" is no redaction rule" --redact serials,pipes:1 "$station" x.qvrec
check redact-bad-file 1 $none "bad_device.qvrec:2: the event names device 7" --redact serials "$corpus/bad_device.qvrec" x.qvrec
check redact-unwritable 4 $none "writing no-such-folder/x.qvrec failed" --redact serials "$station" no-such-folder/x.qvrec
check picture 0 $none "" --picture "$station" -o page.html --mark "$station:10"
check picture-stdin 0 "$station" "<title>(standard input)</title>" --picture - -o -
check picture-mark-no-event 2 $none "--mark: line 1 of $station holds no event" --picture "$station" -o x.html --mark 1
check picture-mark-no-line 2 $none "--mark ten: not a line number" --picture "$station" -o x.html --mark ten
check picture-bad 1 $none "bad_count.qvrec:3:" --picture "$corpus/bad_count.qvrec" -o x.html
check picture-unwritable 4 $none "writing no-such-folder/page.html failed" --picture "$station" -o no-such-folder/page.html
check picture-usage 2 $none "usage: quelvix-check-recording --picture FILE -o PAGE.html [--mark LINE]" --picture "$station"

# The redacted file holds every length and count of the original: the two
# differ only in paths and in data, never in a length or a count.
cases=$((cases + 1))
strip() { sed -E -e 's/"(t|ms)":[0-9.]*/"\1":T/g' -e 's/#(sn[0-9]+|serial[0-9]+)#/#X#/g' -e 's/"data":"[0-9a-f]*"/"data":D/' "$1"; }
if ! diff <(strip "$station") <(strip redacted.qvrec) >strip.diff; then
  echo "FAILED redacted-lengths: the redacted file differs beyond paths and data:"
  cat strip.diff
  failures=$((failures + 1))
fi
# Nothing half-written is left beside an output that could not be written.
cases=$((cases + 1))
if ls ./*.partial >/dev/null 2>&1; then
  echo "FAILED partial: a partial output was left: $(ls ./*.partial)"
  failures=$((failures + 1))
fi
# The page is well-formed XML: every element closed, every escape XML's.
cases=$((cases + 1))
if ! /usr/bin/python3 -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' page.html; then
  echo "FAILED picture-xml: page.html is not well-formed"
  failures=$((failures + 1))
fi

echo "$((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
