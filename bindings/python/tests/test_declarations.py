"""The package's ctypes declarations against the C headers: every struct of
quelvix_kit.h with the size and field offsets a C compiler gives it, and
the constants the package names with the values of quelvix_kit.h and
quelvix.h."""

from __future__ import annotations

import ctypes
import re
import shutil
import subprocess
import uuid
from pathlib import Path
from typing import Dict, Type, Union

import pytest

import quelvix
from quelvix import _facts, _timeouts, library
from quelvix.testing import _declarations as c

from conftest import SOURCE_ROOT

HEADER = SOURCE_ROOT / "include" / "quelvix_kit.h"
LIBRARY_HEADER = SOURCE_ROOT / "include" / "quelvix.h"
STRUCTS: Dict[str, Type[ctypes.Structure]] = {
    "qvkit_guid": c.Guid,
    "qvkit_outcome": c.OutcomeStruct,
    "qvkit_trace_entry": c.TraceEntryStruct,
    "qvkit_vendor_block": c.VendorBlockStruct,
    "qvkit_counts": c.CountsStruct,
}


def test_the_structs_are_laid_out_as_the_compiler_lays_them_out(tmp_path: Path) -> None:
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.skip("no C compiler")
    lines = ['#include <stddef.h>', '#include <stdio.h>', '#include "quelvix_kit.h"', "int main(void) {"]
    expected = []
    for name, struct in STRUCTS.items():
        lines.append(f'printf("{name} %zu\\n", sizeof({name}));')
        expected.append(f"{name} {ctypes.sizeof(struct)}")
        for field, *_ in struct._fields_:
            lines.append(f'printf("{name}.{field} %zu\\n", offsetof({name}, {field}));')
            expected.append(f"{name}.{field} {getattr(struct, field).offset}")
    lines.append("return 0; }")
    source = tmp_path / "layout.c"
    source.write_text("\n".join(lines) + "\n")
    program = tmp_path / "layout"
    subprocess.run([compiler, "-I", str(HEADER.parent), str(source), "-o", str(program)], check=True)
    printed = subprocess.run([str(program)], check=True, capture_output=True, text=True).stdout.split("\n")[:-1]
    assert printed == expected


CONSTANTS = [
    ("QVKIT_ABI_VERSION", c.ABI_VERSION), ("QVKIT_OK", c.OK), ("QVKIT_E_ARGUMENT", c.E_ARGUMENT),
    ("QVKIT_E_UNKNOWN_PATH", c.E_UNKNOWN_PATH), ("QVKIT_E_TOO_SMALL", c.E_TOO_SMALL),
    ("QVKIT_E_STATE", c.E_STATE), ("QVKIT_E_MEMORY", c.E_MEMORY), ("QVKIT_E_FILE", c.E_FILE),
    ("QVKIT_E_RECORDING", c.E_RECORDING), ("QVKIT_COMPLETES", c.COMPLETES),
    ("QVKIT_FAILS", c.FAILS), ("QVKIT_ON_WAIT", c.ON_WAIT), ("QVKIT_AFTER", c.AFTER),
    ("QVKIT_UNTIL_CANCEL", c.UNTIL_CANCEL), ("QVKIT_PAST_CANCEL", c.PAST_CANCEL),
    ("QVKIT_SIGNALS_EARLY", c.SIGNALS_EARLY), ("QVKIT_LOSES_EVENT", c.LOSES_EVENT),
    ("QVKIT_SIGNALS_AT_CANCEL", c.SIGNALS_AT_CANCEL),
    ("QVKIT_SCOPE_EVERYTHING", c.SCOPE_EVERYTHING), ("QVKIT_SCOPE_SETUPAPI_ONLY", c.SCOPE_SETUPAPI_ONLY),
    ("QVKIT_NAME_SIZE", c.NAME_SIZE), ("QVKIT_REPLAY_STRICT", c.REPLAY_STRICT), ("QVKIT_REPLAY_LOOSE", c.REPLAY_LOOSE),
    ("QVKIT_MATCH_WRITE_BYTES", c.MATCH_WRITE_BYTES), ("QVKIT_MATCH_WRITE_LENGTH", c.MATCH_WRITE_LENGTH),
    ("QVKIT_MATCH_VENDOR_FIELDS", c.MATCH_VENDOR_FIELDS), ("QVKIT_MATCH_READ_LENGTH", c.MATCH_READ_LENGTH),
    ("QVKIT_RECORD_REPLACE", c.RECORD_REPLACE), ("QVKIT_RECORD_NEW", c.RECORD_NEW),
    ("QVKIT_RECORD_APPEND", c.RECORD_APPEND),
    ("QVKIT_IOCTL_PIPE_RESET", c.IOCTL_PIPE_RESET), ("QVKIT_IOCTL_VENDOR_IN", c.IOCTL_VENDOR_IN),
    ("QVKIT_IOCTL_VENDOR_OUT", c.IOCTL_VENDOR_OUT),
]

# A number as a #define of the headers gives it: decimal or hex, maybe
# negative in parentheses, maybe unsigned.
NUMBER = r"\(?(-?(?:0x[0-9A-Fa-f]+|\d+))[uU]?\)?"


@pytest.mark.parametrize("name, value", CONSTANTS)
def test_the_constants_are_the_headers(name: str, value: int) -> None:
    match = re.search(rf"#define {name} {NUMBER}", HEADER.read_text())
    assert match is not None, f"{name} is not in quelvix_kit.h"
    assert int(match.group(1), 0) == value


def test_every_function_of_the_header_is_declared() -> None:
    declared = set(re.findall(r"QVKIT_API [^;]*?QVKIT_CALL (qvkit_\w+)\(", HEADER.read_text(), re.S))
    assert declared == set(c.PROTOTYPES) | set(c.WINDOWS_PROTOTYPES)


def test_every_constant_of_the_header_is_declared() -> None:
    defined = {m.group(1) for m in re.finditer(rf"^#define (QVKIT_\w+) {NUMBER}", HEADER.read_text(), re.M)}
    assert defined == {name for name, _ in CONSTANTS}


# ---- quelvix.h: the facts the package takes from _facts.py ------------------

def library_header_facts() -> Dict[str, Union[int, str]]:
    """Every QUELVIX_ macro of quelvix.h with a number (decimal or hex) or a
    string."""
    text = LIBRARY_HEADER.read_text()
    facts: Dict[str, Union[int, str]] = {m.group(1): int(m.group(2), 0)
                                         for m in re.finditer(rf"^#define (QUELVIX_\w+) {NUMBER}\s*$", text, re.M)}
    facts.update(re.findall(r'^#define (QUELVIX_\w+) "([^"]*)"', text, re.M))
    return facts


def test_the_facts_are_those_of_quelvix_h() -> None:
    facts = library_header_facts()
    assert {"QUELVIX_MAX_DEVICES", "QUELVIX_INFINITE", "QUELVIX_DEFAULT_CLASS_W3"} <= set(facts)
    declared = {name: value for name, value in vars(_facts).items() if name.isupper() and name != "FAILURES"}
    assert declared == {name[len("QUELVIX_"):]: value for name, value in facts.items()}


def test_the_package_takes_its_limits_and_its_default_class_from_the_facts() -> None:
    facts = library_header_facts()
    assert quelvix.DEFAULT_CLASS == uuid.UUID(str(facts["QUELVIX_DEFAULT_CLASS"]))
    assert library._class_words(quelvix.DEFAULT_CLASS) == tuple(facts[f"QUELVIX_DEFAULT_CLASS_W{i}"] for i in range(4))
    assert _timeouts.to_milliseconds(None) == facts["QUELVIX_INFINITE"] == _timeouts.LONGEST_MS + 1
    assert f"{facts['QUELVIX_HELD_HANDLES']} other ids hold handles" in _facts.FAILURES["Multi_OpenDev"]
    assert str(quelvix.QuelvixError("Multi_OpenDev", 3)).endswith(_facts.FAILURES["Multi_OpenDev"])
