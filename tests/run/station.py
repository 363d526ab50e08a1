"""A station script as an application writes it, with the quelvix package
alone (no quelvix.testing): it lists the devices, reads each one's greeting
(pipe 1), sends it a line (pipe 2) and reads that back, asks for its status
byte, scans (ScanOrPrint) and reads the start of the scan (pipe 3), printing
what it got. Under `quelvix run` its output is the same recorded on
simulated devices and replayed.
    python3 station.py [TAG]   TAG goes into the line sent
"""

import sys

import quelvix


def drive(device: quelvix.Device, tag: str) -> None:
    greeting = device.read(1, 64, timeout=1.0)
    print(f"device {device.id} says: {greeting.decode(errors='replace')}", end="")
    line = f"python station {tag} to device {device.id}\n".encode()
    print(f"device {device.id}: wrote {device.write(2, line, timeout=1.0)} of {len(line)} bytes")
    back = device.read(2, 64, timeout=1.0)
    print(f"device {device.id}: back on pipe 2: {back.decode(errors='replace')}", end="")
    print(f"device {device.id}: status 0x{device.vendor_read():02x}")
    with device.hold():
        device.scan_or_print(0x01, 0x0200)
    print(f"device {device.id}: scan {device.read(3, 16, timeout=1.0).hex(' ')}")


def main() -> int:
    tag = sys.argv[1] if len(sys.argv) > 1 else "one"
    library = quelvix.load()
    devices = library.devices()
    print(f"{len(devices)} devices")
    if not devices:
        return 3
    try:
        for device in devices:
            drive(device, tag)
    except quelvix.QuelvixError as error:
        print(f"failed: {error}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
