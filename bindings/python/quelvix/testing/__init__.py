"""Simulated devices for tests: the test kit through its C interface.

    from quelvix.testing import simulated, Outcome

    with simulated() as kit:
        kit.plug(r"\\\\?\\usb#vid_1234&pid_5678#0001#{77f49320-16ef-11d2-ad51-006097b514dd}")
        (device,) = kit.library.devices()
        ...

A station's real traffic is recorded with ``recording("station.qvrec")``
and replayed as simulated devices with ``replay("station.qvrec")``
(docs/recording.md); a difference from the recording raises
ReplayDifferenceError at the block's end.

pytest users enable the fixtures ``quelvix_kit`` and ``quelvix_replay``
with ``pytest_plugins = ["quelvix.testing.pytest_plugin"]`` in a conftest.py.
"""

from .kit import (ERROR_ACCESS_DENIED, ERROR_DEVICE_NOT_CONNECTED, ERROR_FILE_NOT_FOUND, ERROR_GEN_FAILURE,
                  ERROR_SHARING_VIOLATION, IOCTL_PIPE_RESET, IOCTL_VENDOR_IN, IOCTL_VENDOR_OUT, MATCHES, Counts,
                  Kit, KitError, Outcome, TraceEntry, VendorBlock, check_recording)
from .session import LeftoversError, ReplayDifferenceError, recording, replay, simulated

__all__ = ["ERROR_ACCESS_DENIED", "ERROR_DEVICE_NOT_CONNECTED", "ERROR_FILE_NOT_FOUND", "ERROR_GEN_FAILURE",
           "ERROR_SHARING_VIOLATION", "IOCTL_PIPE_RESET", "IOCTL_VENDOR_IN", "IOCTL_VENDOR_OUT", "MATCHES", "Counts",
           "Kit", "KitError", "LeftoversError", "Outcome", "ReplayDifferenceError", "TraceEntry", "VendorBlock",
           "check_recording", "recording", "replay", "simulated"]
