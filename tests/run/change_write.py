"""Changes one byte of the first recorded write in a run folder's
recordings (in their order), in place, and prints FILE:LINE of it, FILE
the recording's file name: what a replay's difference names.
    change_write.py FOLDER
Exits 1 when no recording holds a write with data."""

import json
import sys
from pathlib import Path


def main() -> int:
    for path in sorted(Path(sys.argv[1]).glob("*.qvrec")):
        lines = path.read_bytes().split(b"\n")
        for number, line in enumerate(lines, start=1):
            if b'"event":"write"' not in line:
                continue
            event = json.loads(line)
            data = event.get("data", "")
            if not data:
                continue
            changed = f"{int(data[:2], 16) ^ 0x01:02x}" + data[2:]
            old = f'"data":"{data}"'.encode()
            assert line.count(old) == 1, line
            lines[number - 1] = line.replace(old, f'"data":"{changed}"'.encode())
            path.write_bytes(b"\n".join(lines))
            print(f"{path.name}:{number}")
            return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
