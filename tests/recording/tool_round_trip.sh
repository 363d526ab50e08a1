#!/usr/bin/env bash
# The quelvix tool recorded against simulated devices, then replayed: each
# command's standard output, standard error, exit code and output file are
# the same byte for byte, and the replay finds no difference. Last, a
# replay whose command sends one byte differently exits 7 and names the
# recorded line.
#   tool_round_trip.sh QUELVIX SCRATCH_DIR
set -euo pipefail
quelvix=$1 dir=$2
corpus=$(cd "$(dirname "$0")/corpus" && pwd)
rm -rf "$dir" && mkdir -p "$dir"
cd "$dir"
printf 'station data\n' >data.bin
printf 'station dbta\n' >other.bin

failures=0 cases=0
input=/dev/null
run() {  # run NAME WHAT ARGS...: one side of a case, its results under NAME.WHAT
  local name=$1 what=$2
  shift 2
  rm -f out.bin
  set +e
  "$quelvix" "$@" <"$input" >"$name.$what.out" 2>"$name.$what.err"
  echo $? >"$name.$what.rc"
  set -e
  # What the tool measures itself (the time a transfer took) is not the
  # devices' to give again.
  sed -i -E 's/[0-9.]+ ms, [0-9.]+ [KMG]?i?B\/s/TIME/' "$name.$what.err"
  if [ -e out.bin ]; then mv out.bin "$name.$what.file"; else : >"$name.$what.file"; fi
}
same() {  # same NAME ARGS...
  local name=$1
  shift
  cases=$((cases + 1))
  run "$name" recorded --simulate 2 --record "$name.qvrec" "$@"
  run "$name" replayed --replay "$name.qvrec" "$@"
  for part in out err rc file; do
    if ! cmp -s "$name.recorded.$part" "$name.replayed.$part"; then
      echo "FAILED $name: the $part differs between the recorded run and the replay ($*)"
      diff "$name.recorded.$part" "$name.replayed.$part" | head -20 || true
      failures=$((failures + 1))
    fi
  done
  echo "$name: exit code $(cat "$name.recorded.rc") both times: $*"
  input=/dev/null
}

same list list
same device-list --device SN0002 list
same read read 0 1 64
same read-to-file read 1 3 1048576 -o out.bin
same read-in-chunks --chunk 1000 read 1 3 5000 -o out.bin
same read-times-out --timeout 20 read 0 5 16
same write write 0 2 data.bin
input=data.bin same write-stdin write 1 4 -
same vendor-read vendor read 1
same vendor-scan vendor scan 0 7 0x1234
same vendor-e2prom vendor e2prom 1 1 2 0x0304
same flush flush 0 1
same unknown-id read 9 1 4
same no-such-path --device nothing-like-this read 1 4
same bad-usage read 0

# Two runs in one file (--record-mode append): each replays as it ran, the
# first run's listing first.
cases=$((cases + 1))
run appended-first recorded --simulate 2 --record appended.qvrec --record-mode new list
run appended-second recorded --simulate 2 --record appended.qvrec --record-mode append read 1 1 64
run appended-first replayed --replay appended.qvrec list
run appended-second replayed --replay appended.qvrec read 1 1 64
for part in first second; do
  for what in out err rc; do
    if ! cmp -s "appended-$part.recorded.$what" "appended-$part.replayed.$what"; then
      echo "FAILED appended-$part: the $what differs between the recorded run and the replay"
      failures=$((failures + 1))
    fi
  done
done
[ "$(grep -c '"event":"list"' appended.qvrec)" = 2 ] && [ "$(grep -c quelvix_recording appended.qvrec)" = 1 ] ||
  { echo "FAILED appended: not one header and two listings"; failures=$((failures + 1)); }

# One byte sent differently: exit 7, and the recorded line of the write.
cases=$((cases + 3))
run differs replayed --replay write.qvrec write 0 2 other.bin
line=$(grep -n '"event":"write"' write.qvrec | cut -d: -f1)
if [ "$(cat differs.replayed.rc)" != 7 ] ||
   ! grep -qF "write.qvrec:$line: recorded a write of 13 bytes 73746174696f6e20646174610a on device 0 pipe 2, came a write of 13 bytes 73746174696f6e20646274610a" differs.replayed.err; then
  echo "FAILED differs: exit code $(cat differs.replayed.rc)"
  cat differs.replayed.err
  failures=$((failures + 1))
fi
# Loose, the same command passes.
run loose replayed --replay write.qvrec --loose write 0 2 other.bin
[ "$(cat loose.replayed.rc)" = 0 ] || { echo "FAILED loose: exit code $(cat loose.replayed.rc)"; failures=$((failures + 1)); }

# The tool's own listing beside the library's, on a recording of three
# listings (two paths, one, a failure): it only looks on, so the library's
# first listing is the one both see, and each id keeps its path.
cases=$((cases + 1))
run two-listings replayed --replay "$corpus/station.qvrec" --loose list
printf '0\t%s\n1\t%s\n' '\\?\usb#vid_1234&pid_5678#sn0001#{77f49320-16ef-11d2-ad51-006097b514dd}' \
  '\\?\usb#vid_1234&pid_5678#sn0002#{77f49320-16ef-11d2-ad51-006097b514dd}' >two-listings.expected
if [ "$(cat two-listings.replayed.rc)" != 0 ] || ! cmp -s two-listings.expected two-listings.replayed.out; then
  echo "FAILED two-listings: exit code $(cat two-listings.replayed.rc)"
  cat two-listings.replayed.out two-listings.replayed.err
  failures=$((failures + 1))
fi

# A recording that cannot be written: the command does its work, and the
# tool says why the recording stopped, with exit code 5.
run full recorded --simulate 1 --record /dev/full list
if [ "$(cat full.recorded.rc)" != 5 ] || ! grep -q '^0	' full.recorded.out ||
   ! grep -qF "quelvix: --record: the recording stopped before its end: writing /dev/full failed: No space left on device" full.recorded.err; then
  echo "FAILED full: exit code $(cat full.recorded.rc)"
  cat full.recorded.err
  failures=$((failures + 1))
fi

echo "$((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
