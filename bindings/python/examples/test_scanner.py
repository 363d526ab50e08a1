"""An application's tests on simulated devices, with the quelvix_kit
fixture. Its conftest.py holds one line:
    pytest_plugins = ["quelvix.testing.pytest_plugin"]
"""

from typing import Optional

import quelvix
from quelvix.testing import Kit, Outcome

SCANNER = r"\\?\usb#vid_1234&pid_5678#scan1#{77f49320-16ef-11d2-ad51-006097b514dd}"


# ---- The application's code (in an application, a module of its own) ----

def read_scan(library: quelvix.Library) -> Optional[bytes]:
    """One scan line from pipe 2 of the first scanner; None on a time-out."""
    devices = library.devices()
    if not devices:
        raise LookupError("no scanner is connected")
    try:
        return devices[0].read(2, 64, timeout=0.1)
    except quelvix.QuelvixError:
        return None


# ---- Its tests ----

def test_reads_a_scan_line(quelvix_kit: Kit) -> None:
    quelvix_kit.plug(SCANNER)
    quelvix_kit.put_pipe_data(SCANNER, 2, b"scan")
    assert read_scan(quelvix_kit.library) == b"scan"


def test_a_time_out_gives_none(quelvix_kit: Kit) -> None:
    quelvix_kit.plug(SCANNER)
    quelvix_kit.script_pipe(SCANNER, 2, Outcome.until_cancel())
    assert read_scan(quelvix_kit.library) is None


def test_says_that_no_scanner_is_there(quelvix_kit: Kit) -> None:
    try:
        read_scan(quelvix_kit.library)
    except LookupError as error:
        assert "no scanner" in str(error)
    else:
        raise AssertionError("no LookupError")
