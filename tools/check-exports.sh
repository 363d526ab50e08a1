#!/usr/bin/env bash
# Checks the export table and imports of a built Quelvix.dll, 32-bit (PE32)
# or 64-bit (PE32+), with objdump -p against api/Quelvix.def: module name,
# exactly the names of the .def with their ordinals, in order, no
# argument-byte suffixes, imports from system DLLs only, and the two calls
# of the 64-bit DLL's vendor data below 4 GB in that DLL only.
#   check-exports.sh Quelvix.dll [Quelvix.def]
#   check-exports.sh build/windows/Quelvix.dll && check-exports.sh build/windows-x64/Quelvix.dll
set -euo pipefail
dll=${1:?usage: check-exports.sh Quelvix.dll [Quelvix.def]}
def=${2:-$(dirname "$0")/../api/Quelvix.def}
# The x86-64 objdump reads both formats.
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
dump=$("$objdump" -p "$dll")
fail() { echo "check-exports: $*" >&2; exit 1; }

grep -q "^Name .* Quelvix.dll$" <<<"$dump" || fail "module name is not Quelvix.dll"
grep -q "^Ordinal Base[[:space:]]*1$" <<<"$dump" || fail "ordinal base is not 1"

# The .def's rows "    Name@bytes @ordinal" (or "    Name @ordinal"), sorted by ordinal: the
# names the DLL must export.
expected=$(sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\)\(@[0-9]*\)\{0,1\}[[:space:]]*@\([0-9]*\).*$/\3 \1/p' "$def" | sort -n)
total=$(wc -l <<<"$expected")
[ "$(cut -d' ' -f1 <<<"$expected" | tr '\n' ' ')" = "$(seq -s' ' 1 "$total") " ] || fail "the ordinals of $def are not 1 to $total"
# Name table rows: "[   i] Name"; with ordinal base 1, row i is ordinal i+1,
# and objdump lists the names sorted, which is also ordinal order here.
names=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\] \(.*\)$/\1 \2/p')
[ "$(wc -l <<<"$names")" -eq "$total" ] || fail "expected $total exported names, got: $names"
i=0
for name in $(cut -d' ' -f2 <<<"$expected"); do
  row=$(sed -n "$((i + 1))p" <<<"$names")
  [ "$row" = "$i $name" ] || fail "ordinal $((i + 1)) should be $name, got '$row'"
  i=$((i + 1))
done
grep -q '@[0-9]' <<<"$names" && fail "decorated export names"
count=$(sed -n 's/^[[:space:]]*Export Address Table[[:space:]]*0*\([0-9a-f]*\)$/\1/p' <<<"$dump" | head -1)
[ "$((16#$count))" -eq "$total" ] || fail "export address table has $((16#$count)) entries, not $total"

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
[ "$imports" = "kernel32.dll msvcrt.dll setupapi.dll " ] || fail "imports other than the system's: $imports"

# KERNEL32's functions: VirtualAlloc and VirtualFree place a vendor
# request's data below 4 GB in a 64-bit process (platform/windows/x64), and
# nothing in the 32-bit DLL calls them.
format=$(sed -n 's/^.*file format \(pei-[a-z0-9-]*\)$/\1/p' <<<"$dump" | head -1)
kernel32=$(sed -n '/DLL Name: KERNEL32.dll/,/DLL Name:/p' <<<"$dump" | awk 'NF == 3 && $1 ~ /^[0-9a-f]+$/ {print $3}')
low_data=$(grep -cx 'Virtual\(Alloc\|Free\)' <<<"$kernel32" || true)
case $format in
  pei-i386) word=32; [ "$low_data" -eq 0 ] || fail "the 32-bit DLL imports VirtualAlloc or VirtualFree" ;;
  pei-x86-64) word=64; [ "$low_data" -eq 2 ] || fail "the 64-bit DLL does not import VirtualAlloc and VirtualFree" ;;
  *) fail "neither a 32-bit nor a 64-bit x86 DLL: '$format'" ;;
esac
echo "check-exports: $dll ($word-bit) has the $total exports of $def with ordinals 1-$total and imports $imports"
