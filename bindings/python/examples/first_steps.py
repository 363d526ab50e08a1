"""First steps with quelvix on two simulated devices: list them, write and
read, a vendor request, a time-out. With real devices, leave out the
`simulated` block and its plugs: the rest is the same."""

import quelvix
from quelvix.testing import simulated

SCANNER = r"\\?\usb#vid_1234&pid_5678#0001#{77f49320-16ef-11d2-ad51-006097b514dd}"
PRINTER = r"\\?\usb#vid_1234&pid_5678#0002#{77f49320-16ef-11d2-ad51-006097b514dd}"


def main() -> None:
    library = quelvix.load()
    with simulated(library) as kit:
        kit.plug(SCANNER)
        kit.plug(PRINTER)
        kit.put_pipe_data(SCANNER, 1, b"scan line 1")

        scanner, printer = library.devices()
        print("ids:", scanner.id, printer.id)
        print("read:", scanner.read(1, 64, timeout=1.0))

        print("written:", printer.write(2, b"\x1b@hello", timeout=1.0))
        buffer = bytearray(16)
        count = printer.readinto(2, buffer, timeout=1.0)  # the simulated pipe gives it back
        print("read back:", bytes(buffer[:count]))

        print("answer byte:", hex(scanner.vendor_read()))
        with printer.hold():
            printer.scan_or_print(0x01, 0x0200)

        try:
            scanner.read(3, 64, timeout=0.05)  # nothing comes on pipe 3
        except quelvix.QuelvixError as error:
            print("time-out:", error.function, "device", error.id, "pipe", error.pipe)


if __name__ == "__main__":
    main()
