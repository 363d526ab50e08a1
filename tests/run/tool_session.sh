#!/bin/sh
# A station's shell script: the quelvix tool run several times in a row,
# each run a process of its own with its own recording under `quelvix
# run`.
#   tool_session.sh TOOL FILE   TOOL the quelvix tool, FILE the bytes to send
set -e
tool=$1
file=$2
"$tool" list
"$tool" read 0 1 64
"$tool" write 1 2 "$file"
"$tool" vendor read 1
"$tool" read 1 3 16
