#!/usr/bin/env bash
# Checks the export table and imports of a built Quelvix.dll with objdump -p:
# module name, exactly the ten names with ordinals 1-10 in order, no
# argument-byte suffixes, and imports from system DLLs only.
set -euo pipefail
dll=${1:?usage: check-exports.sh Quelvix.dll}
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
dump=$("$objdump" -p "$dll")
fail() { echo "check-exports: $*" >&2; exit 1; }

grep -q "^Name .* Quelvix.dll$" <<<"$dump" || fail "module name is not Quelvix.dll"
grep -q "^Ordinal Base[[:space:]]*1$" <<<"$dump" || fail "ordinal base is not 1"

expected="Multi_CloseDev Multi_Init Multi_OpenDev Multi_ReadData Multi_SetGuid Multi_Vender_E2prom Multi_Vender_FlushBuffer Multi_Vender_Read Multi_Vender_ScanOrPrint Multi_WriteData"
# Name table rows: "[   i] Name"; with ordinal base 1, row i is ordinal i+1,
# and objdump lists the names sorted, which is also ordinal order here.
names=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\] \(.*\)$/\1 \2/p')
[ "$(wc -l <<<"$names")" -eq 10 ] || fail "expected 10 exported names, got: $names"
i=0
for name in $expected; do
  row=$(sed -n "$((i + 1))p" <<<"$names")
  [ "$row" = "$i $name" ] || fail "ordinal $((i + 1)) should be $name, got '$row'"
  i=$((i + 1))
done
grep -q '@[0-9]' <<<"$names" && fail "decorated export names"
count=$(sed -n 's/^[[:space:]]*Export Address Table[[:space:]]*0*\([0-9a-f]*\)$/\1/p' <<<"$dump" | head -1)
[ "$count" = "a" ] || fail "export address table has $count entries, not 10"

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
[ "$imports" = "kernel32.dll msvcrt.dll setupapi.dll " ] || fail "imports other than the system's: $imports"
echo "check-exports: $dll has the ten exports with ordinals 1-10 and imports $imports"
