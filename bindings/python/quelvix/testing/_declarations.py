"""The test kit's C interface (quelvix_kit.h) as ctypes sees it."""

from __future__ import annotations

import ctypes
from ctypes import (POINTER, c_char, c_char_p, c_double, c_int32, c_int64, c_uint8, c_uint16, c_uint32, c_uint64,
                    c_void_p)

from .._bare import Prototypes

ABI_VERSION = 1

OK = 0
E_ARGUMENT = -1
E_UNKNOWN_PATH = -2
E_TOO_SMALL = -3
E_STATE = -4
E_MEMORY = -5
E_FILE = -6
E_RECORDING = -7

# Outcome kinds.
COMPLETES = 0
FAILS = 1
ON_WAIT = 2
AFTER = 3
UNTIL_CANCEL = 4
PAST_CANCEL = 5
SIGNALS_EARLY = 6
LOSES_EVENT = 7
SIGNALS_AT_CANCEL = 8

REPLAY_STRICT = 0
REPLAY_LOOSE = 1
MATCH_WRITE_BYTES = 0x10
MATCH_WRITE_LENGTH = 0x20
MATCH_VENDOR_FIELDS = 0x40
MATCH_READ_LENGTH = 0x80
RECORD_REPLACE = 0
RECORD_NEW = 1
RECORD_APPEND = 2

SCOPE_EVERYTHING = 0
SCOPE_SETUPAPI_ONLY = 1

NAME_SIZE = 320

# The driver's control codes, for qvkit_script_control.
IOCTL_PIPE_RESET = 0x00220008
IOCTL_VENDOR_IN = 0x8000200C
IOCTL_VENDOR_OUT = 0x80002010


class Guid(ctypes.Structure):
    _fields_ = [("data1", c_uint32), ("data2", c_uint16), ("data3", c_uint16), ("data4", c_uint8 * 8)]


class OutcomeStruct(ctypes.Structure):
    _fields_ = [
        ("kind", c_int32),
        ("error", c_uint32),
        ("count", c_int64),
        ("delay_ms", c_uint32),
        ("data_size", c_uint32),
        ("data", c_char_p),  # bytes, NULs and all: data_size says how many
    ]


class TraceEntryStruct(ctypes.Structure):
    _fields_ = [
        ("function", c_char * 40),
        ("name", c_char * NAME_SIZE),
        ("name_length", c_uint32),
        ("flags", c_uint32),
        ("code", c_uint32),
        ("index", c_uint32),
        ("size", c_uint32),
        ("wait", c_int32),
        ("handle", c_uint64),
    ]


class VendorBlockStruct(ctypes.Structure):
    _fields_ = [
        ("code", c_uint32),
        ("param", c_uint32),
        ("length", c_uint32),
        ("buffer", c_uint32),
        ("request", c_uint32),
        ("input_size", c_uint32),
        ("output_size", c_uint32),
        ("buffer_is_output", c_int32),
        ("payload_size", c_uint32),
        ("payload", c_uint8 * 64),
    ]


class CountsStruct(ctypes.Structure):
    _fields_ = [
        ("open_files", c_int32),
        ("open_events", c_int32),
        ("open_sets", c_int32),
        ("in_flight", c_int32),
        ("allocations", c_int64),
        ("releases", c_int64),
        ("live_bytes", c_int64),
    ]


_count = POINTER(c_uint32)

# name: (result, argument types). The attach calls exist on Windows only.
PROTOTYPES: Prototypes = {
    "qvkit_abi_version": (c_uint32, ()),
    "qvkit_last_error": (c_char_p, ()),
    "qvkit_reset": (c_int32, ()),
    "qvkit_plug": (c_int32, (c_char_p, POINTER(Guid))),
    "qvkit_unplug": (c_int32, (c_char_p,)),
    "qvkit_unplug_with_error": (c_int32, (c_char_p, c_uint32)),
    "qvkit_refuse_opens": (c_int32, (c_char_p, c_uint32, c_int32)),
    "qvkit_set_read_answer": (c_int32, (c_char_p, c_uint32)),
    "qvkit_put_pipe_data": (c_int32, (c_char_p, c_int32, c_void_p, c_uint32)),
    "qvkit_pipe_data": (c_int32, (c_char_p, c_int32, c_void_p, c_uint32, _count)),
    "qvkit_script_pipe": (c_int32, (c_char_p, c_int32, POINTER(OutcomeStruct))),
    "qvkit_script_control": (c_int32, (c_char_p, c_uint32, POINTER(OutcomeStruct))),
    "qvkit_fail_nth_call": (c_int32, (c_int32,)),
    "qvkit_call_count": (c_int32, (_count,)),
    "qvkit_injected_failure_happened": (c_int32, (POINTER(c_int32),)),
    "qvkit_fail_class_devs": (c_int32, (c_uint32,)),
    "qvkit_fail_enum_at": (c_int32, (c_uint32, c_uint32)),
    "qvkit_fail_enum_from": (c_int32, (c_uint32, c_uint32)),
    "qvkit_fail_detail_at": (c_int32, (c_uint32, c_uint32)),
    "qvkit_trace": (c_int32, (POINTER(TraceEntryStruct), c_uint32, _count)),
    "qvkit_trace_text": (c_int32, (c_void_p, c_uint32, _count)),
    "qvkit_clear_trace": (c_int32, ()),
    "qvkit_vendor_blocks": (c_int32, (POINTER(VendorBlockStruct), c_uint32, _count)),
    "qvkit_counts_now": (c_int32, (POINTER(CountsStruct),)),
    "qvkit_leftovers": (c_int32, (c_void_p, c_uint32, _count)),
    "qvkit_violations": (c_int32, (c_void_p, c_uint32, _count)),
    "qvkit_record_start": (c_int32, (c_void_p, c_char_p)),
    "qvkit_record_start_with": (c_int32, (c_void_p, c_char_p, c_int32, c_char_p)),
    "qvkit_record_stop": (c_int32, ()),
    "qvkit_replay": (c_int32, (c_char_p, c_int32, c_double)),
    "qvkit_check_recording": (c_int32, (c_char_p,)),
    "qvkit_replay_differences": (c_int32, (c_void_p, c_uint32, _count)),
    "qvkit_run_join": (c_int32, (c_void_p, c_char_p, c_char_p)),
}

WINDOWS_PROTOTYPES: Prototypes = {
    "qvkit_attach": (c_int32, (c_void_p, c_int32)),
    "qvkit_detach": (c_int32, ()),
    "qvkit_attached": (c_int32, (POINTER(c_void_p),)),
}

