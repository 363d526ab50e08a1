"""The kit's lists ("ask with size 0 to learn the size"), each against a
stand-in for its C function: one that plays the race of a list that
changes between the calls, and ones that break the count rule. The kit's
reply is never read past the room given, and a broken reply is a
KitError, not a loop."""

from __future__ import annotations

import ctypes
from ctypes import CFUNCTYPE, c_void_p
from typing import Any, Callable, List, NamedTuple

import pytest

from quelvix.testing import Kit, KitError, TraceEntry, VendorBlock
from quelvix.testing import _declarations as c

from conftest import device_path

PATH = "dev"


class Reply(NamedTuple):
    status: int
    count: int
    written: int  # items written into the room


def by_the_rule(capacity: int, items: int) -> Reply:
    """The kit's rule: capacity 0 asks; too little room gives the count needed."""
    if capacity == 0:
        return Reply(c.OK, items, 0)
    if capacity < items:
        return Reply(c.E_TOO_SMALL, items, 0)
    return Reply(c.OK, items, items)


def too_small_without_more(capacity: int, items: int) -> Reply:
    return by_the_rule(capacity, items) if capacity == 0 else Reply(c.E_TOO_SMALL, capacity, 0)


def more_than_the_room(capacity: int, items: int) -> Reply:
    return by_the_rule(capacity, items) if capacity == 0 else Reply(c.OK, capacity + 3, capacity)


class StandIn:
    """The C function `name`, whose list holds contents[i] at its i-th call
    (the last one from then on), answering by `reply`."""

    def __init__(self, name: str, item_size: int, contents: List[bytes],
                 reply: Callable[[int, int], Reply]) -> None:
        self.item_size = item_size
        self.contents = contents
        self.reply = reply
        self.capacities: List[int] = []
        result, argtypes = c.PROTOTYPES[name]
        setattr(self, name, CFUNCTYPE(result, *argtypes)(self.call))

    def qvkit_last_error(self) -> bytes:
        return b"the stand-in's reason"

    def call(self, *args: Any) -> int:
        room, capacity, count = args[-3:]
        content = self.contents[min(len(self.capacities), len(self.contents) - 1)]
        self.capacities.append(capacity)
        status, reported, written = self.reply(capacity, len(content) // self.item_size)
        if written:
            ctypes.memmove(ctypes.cast(room, c_void_p).value, content, written * self.item_size)
        count[0] = reported
        return status


def trace_entry(i: int) -> c.TraceEntryStruct:
    return c.TraceEntryStruct(function=b"ReadFile", name=b"\\pipe%d" % i, name_length=6, size=i, handle=0x100 + i)


def vendor_block(i: int) -> c.VendorBlockStruct:
    return c.VendorBlockStruct(code=c.IOCTL_VENDOR_OUT, request=0x471 + i, payload_size=1, payload=(ctypes.c_uint8 * 64)(i))


def text(k: int) -> bytes:
    return b"".join(b"line %d\n" % i for i in range(k)) + b"\0"


class List_(NamedTuple):
    function: str
    method: Callable[[Kit], Any]
    item_size: int
    content: Callable[[int], bytes]   # the C function's bytes for k items
    expected: Callable[[int], Any]    # what the method gives for them


LISTS = [
    List_("qvkit_pipe_data", lambda kit: kit.pipe_data(PATH, 2), 1, lambda k: bytes(range(65, 65 + k)),
          lambda k: bytes(range(65, 65 + k))),
    List_("qvkit_trace", Kit.trace, ctypes.sizeof(c.TraceEntryStruct),
          lambda k: b"".join(bytes(trace_entry(i)) for i in range(k)),
          lambda k: [TraceEntry("ReadFile", bytes(trace_entry(i).name), 0, 0, 0, i, False, 0x100 + i)
                     for i in range(k)]),
    List_("qvkit_trace_text", Kit.trace_lines, 1, text, lambda k: [f"line {i}" for i in range(k)]),
    List_("qvkit_vendor_blocks", Kit.vendor_blocks, ctypes.sizeof(c.VendorBlockStruct),
          lambda k: b"".join(bytes(vendor_block(i)) for i in range(k)),
          lambda k: [VendorBlock(c.IOCTL_VENDOR_OUT, 0, 0, 0, 0x471 + i, 0, 0, False, bytes([i])) for i in range(k)]),
    List_("qvkit_leftovers", Kit.leftovers, 1, text, lambda k: [f"line {i}" for i in range(k)]),
    List_("qvkit_violations", Kit.violations, 1, text, lambda k: [f"line {i}" for i in range(k)]),
    List_("qvkit_replay_differences", Kit.replay_differences, 1, text, lambda k: [f"line {i}" for i in range(k)]),
]
IDS = [entry.function for entry in LISTS]


def kit_with(stand_in: StandIn, library: Any) -> Kit:
    return Kit(library, stand_in, attached=False)  # type: ignore[arg-type]


# (items at the question, items at each later call): the list grows between
# the calls from empty, grows, shrinks, and keeps growing for a while.
RACES = [(0, [3]), (2, [5]), (5, [2]), (1, [4, 9, 9])]


@pytest.mark.parametrize("entry", LISTS, ids=IDS)
@pytest.mark.parametrize("first, later", RACES)
def test_a_list_that_changes_between_the_calls_is_read_within_its_room(
        entry: List_, first: int, later: List[int], quelvix_library: Any) -> None:
    stand_in = StandIn(entry.function, entry.item_size, [entry.content(k) for k in [first, *later]], by_the_rule)
    got = entry.method(kit_with(stand_in, quelvix_library))
    asked_first = len(entry.content(first)) // entry.item_size
    assert got == (entry.expected(later[-1]) if asked_first else entry.expected(0))
    assert stand_in.capacities[0] == 0 and 0 not in stand_in.capacities[1:], \
        "capacity 0 is only the question: the kit answers it with a count, filling nothing"


@pytest.mark.parametrize("entry", LISTS, ids=IDS)
@pytest.mark.parametrize("reply, words", [
    (too_small_without_more, "too small, yet asked for 3"),
    (more_than_the_room, "reported 6 items in room for 3"),
])
def test_a_reply_that_breaks_the_count_rule_is_a_kit_error(entry: List_, reply: Callable[[int, int], Reply],
                                                           words: str, quelvix_library: Any) -> None:
    three_items = b"ab\0" if entry.item_size == 1 else entry.content(3)
    stand_in = StandIn(entry.function, entry.item_size, [three_items], reply)
    with pytest.raises(KitError, match=words):
        entry.method(kit_with(stand_in, quelvix_library))
    assert len(stand_in.capacities) == 2  # the question and one try: no loop


def test_a_failing_list_call_raises_with_the_kits_reason(quelvix_library: Any) -> None:
    stand_in = StandIn("qvkit_trace", 1, [b"abc"], lambda capacity, items: Reply(c.E_MEMORY, 0, 0)
                       if capacity else by_the_rule(capacity, items))
    with pytest.raises(KitError, match="^qvkit_trace: the stand-in's reason$") as caught:
        kit_with(stand_in, quelvix_library).trace()
    assert caught.value.code == c.E_MEMORY


def test_the_real_lists_read_back_what_the_device_holds(kit: Kit) -> None:
    kit.plug(device_path(0))
    assert kit.pipe_data(device_path(0), 1) == b""
    kit.put_pipe_data(device_path(0), 1, b"\0bytes\0with NULs")
    assert kit.pipe_data(device_path(0), 1) == b"\0bytes\0with NULs"
    assert kit.trace() == [] and kit.trace_lines() == [] and kit.vendor_blocks() == []
    assert kit.leftovers() == [] and kit.violations() == []

