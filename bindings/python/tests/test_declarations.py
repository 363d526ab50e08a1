"""The package's ctypes declarations against the C headers: every struct of
quelvix_kit.h with the size and field offsets a C compiler gives it, and
the constants the package names with the values of quelvix_kit.h and
quelvix.h."""

from __future__ import annotations

import ctypes
import re
import shutil
import subprocess
import sys
import uuid
from pathlib import Path
from typing import Dict, List, Type, Union

import pytest

import quelvix
from quelvix import _facts, _timeouts, library
from quelvix.testing import _declarations as c

from conftest import SOURCE_ROOT

SHARED = SOURCE_ROOT / "bindings" / "shared"
sys.path.insert(0, str(SHARED))
import kit_bindings  # noqa: E402
import kit_header  # noqa: E402

HEADER = SOURCE_ROOT / "include" / "quelvix_kit.h"
LIBRARY_HEADER = SOURCE_ROOT / "include" / "quelvix.h"
KIT_METHODS = SOURCE_ROOT / "bindings" / "dotnet" / "Quelvix.Net.Testing" / "KitMethods.cs"
# Every struct of the header, by the name the package gives it.
STRUCTS: Dict[str, Type[ctypes.Structure]] = {
    name: getattr(c, kit_bindings.python_struct(name))
    for name in re.findall(r"^typedef struct (qvkit_\w+)", HEADER.read_text(), re.M)
}


def test_the_structs_are_laid_out_as_the_compiler_lays_them_out(tmp_path: Path) -> None:
    assert {"qvkit_guid", "qvkit_outcome", "qvkit_counts"} <= set(STRUCTS)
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


# A number as a #define of the headers gives it: decimal or hex, maybe
# negative in parentheses, maybe unsigned.
NUMBER = r"\(?(-?(?:0x[0-9A-Fa-f]+|\d+))[uU]?\)?"


def kit_header_constants() -> Dict[str, int]:
    """Every QVKIT_ macro of quelvix_kit.h with a number."""
    return {m.group(1): int(m.group(2), 0)
            for m in re.finditer(rf"^#define (QVKIT_\w+) {NUMBER}", HEADER.read_text(), re.M)}


def test_the_constants_are_the_headers() -> None:
    defined = kit_header_constants()
    assert {"QVKIT_E_RECORDING", "QVKIT_IOCTL_VENDOR_OUT", "QVKIT_SCOPE_SETUPAPI_ONLY"} <= set(defined)
    declared = {name: value for name, value in vars(c).items() if name.isupper() and isinstance(value, int)}
    assert declared == {name[len("QVKIT_"):]: value for name, value in defined.items()}


def test_every_function_of_the_header_is_declared() -> None:
    declared = set(re.findall(r"QVKIT_API [^;]*?QVKIT_CALL (qvkit_\w+)\(", HEADER.read_text(), re.S))
    assert declared == set(c.PROTOTYPES) | set(c.WINDOWS_PROTOTYPES)


# ---- generate.py: the kit's interface stated once, in quelvix_kit.h ---------

def test_the_written_declarations_are_current_and_kit_methods_agrees() -> None:
    run = subprocess.run([sys.executable, str(SHARED / "generate.py"), "--check"], capture_output=True, text=True)
    assert (run.returncode, run.stderr) == (0, "")


def header_with(tmp_path: Path, old: str, new: str) -> Path:
    text = HEADER.read_text()
    assert text.count(old) == 1, old
    path = tmp_path / "quelvix_kit.h"
    path.write_text(text.replace(old, new))
    return path


def line_of(path: Path, text: str) -> int:
    return next(number for number, line in enumerate(path.read_text().splitlines(), 1) if text in line)


# (what the header says, what it says instead, the words of the failure)
IRREGULAR = [
    ("qvkit_reset(void);", "qvkit_reset(size_t n);", "qvkit_reset: the parameter 'size_t n' is not 'TYPE name'"),
    ("qvkit_unplug(const char* path);", "qvkit_unplug(const char*);",
     "qvkit_unplug: the parameter 'const char*' is not 'TYPE name'"),
    ("QVKIT_API int32_t QVKIT_CALL qvkit_clear_trace(void);", "QVKIT_API int32_t qvkit_clear_trace(void);",
     "not 'QVKIT_API TYPE QVKIT_CALL qvkit_name(TYPE name, ...);'"),
    ("    int32_t wait;", "    long wait;", "not 'TYPE field[, field...][SIZE];'"),
    ("#define QVKIT_NAME_SIZE 320", "#define QVKIT_NAME_SIZE (300 + 20)", "QVKIT_NAME_SIZE is not a number"),
    ("typedef struct qvkit_counts {", "typedef struct counts {", "not 'typedef struct qvkit_name {'"),
]


@pytest.mark.parametrize("old, new, words", IRREGULAR, ids=[words for _, _, words in IRREGULAR])
def test_a_declaration_out_of_the_regular_form_fails_naming_its_line(tmp_path: Path, old: str, new: str,
                                                                      words: str) -> None:
    path = header_with(tmp_path, old, new)
    with pytest.raises(SystemExit) as failed:
        kit_header.read(path)
    assert str(failed.value).startswith(f"generate.py: quelvix_kit.h:{line_of(path, new)}: {words}: ")


def test_the_header_reads_whole() -> None:
    kit = kit_header.read(HEADER)
    declared = re.findall(r"QVKIT_CALL (qvkit_\w+)\(", HEADER.read_text())
    assert [f.name for f in kit.functions] == declared
    assert [f.name for f in kit.functions if f.windows] == ["qvkit_attach", "qvkit_detach", "qvkit_attached"]
    assert {name: value for name, value, *_ in kit.constants} == kit_header_constants()
    assert [s.name for s in kit.structs] == list(STRUCTS)


def test_a_function_is_windows_only_in_the_branches_of_windows_alone(tmp_path: Path) -> None:
    path = header_with(tmp_path, "/* ---- Windows", "#if defined(__APPLE__)\n"
                       "QVKIT_API int32_t QVKIT_CALL qvkit_on_apple(void);\n#elif defined(_WIN32)\n"
                       "QVKIT_API int32_t QVKIT_CALL qvkit_on_windows(void);\n#else\n"
                       "QVKIT_API int32_t QVKIT_CALL qvkit_elsewhere(void);\n#endif\n/* ---- Windows")
    windows = {f.name: f.windows for f in kit_header.read(path).functions}
    assert (windows["qvkit_on_apple"], windows["qvkit_on_windows"], windows["qvkit_elsewhere"]) == (False, True, False)


# (what KitMethods.cs says, what it says instead, the problem generate.py names)
MISDECLARED = [
    ("internal static extern int qvkit_reset();", "", "KitMethods.cs: qvkit_reset has no DllImport"),
    ("qvkit_refuse_opens([MarshalAs(UnmanagedType.LPStr)] string path, uint error",
     "qvkit_refuse_opens([MarshalAs(UnmanagedType.LPStr)] string path, int error",
     "KitMethods.cs: qvkit_refuse_opens's error is 'int', which does not pass 'uint32_t'"),
    ("[Out] byte[] buffer, uint capacity, out uint count);", "[Out] byte[] buffer, uint capacity, uint count);",
     "KitMethods.cs: qvkit_pipe_data's count is 'uint', which does not pass 'uint32_t*'"),
    ("qvkit_unplug_with_error([MarshalAs(UnmanagedType.LPStr)] string path, uint error);",
     "qvkit_unplug_with_error([MarshalAs(UnmanagedType.LPStr)] string path);",
     "KitMethods.cs: qvkit_unplug_with_error takes 1 arguments, the header 2"),
    ("static extern IntPtr qvkit_last_error();", "static extern string qvkit_last_error();",
     "KitMethods.cs: qvkit_last_error returns string, the header const char*"),
    ("internal static extern int qvkit_detach();", "internal static extern int qvkit_detached();",
     "KitMethods.cs: qvkit_detached is not in quelvix_kit.h"),
    ("RecordingError = -7;", "RecordingError = -8;", "KitMethods.cs: RecordingError is -8, QVKIT_E_RECORDING is -7"),
    ("internal const int MatchReadLength = 0x80;", "",
     "KitMethods.cs: QVKIT_MATCH_READ_LENGTH is not declared as MatchReadLength"),
    ("internal const uint IoctlVendorIn", "internal const int IoctlVendorIn",
     "KitMethods.cs: IoctlVendorIn is declared int, QVKIT_IOCTL_VENDOR_IN is not"),
    ("internal long Count;", "internal int Count;", "KitMethods.cs: struct Outcome has ["),
    ("internal fixed byte Payload[64];", "internal fixed byte Payload[32];", "KitMethods.cs: struct VendorBlock has ["),
]


@pytest.mark.parametrize("old, new, problem", MISDECLARED, ids=[problem for _, _, problem in MISDECLARED])
def test_kit_methods_is_checked_against_the_header(tmp_path: Path, old: str, new: str, problem: str) -> None:
    text = KIT_METHODS.read_text()
    assert text.count(old) == 1, old
    path = tmp_path / "KitMethods.cs"
    path.write_text(text.replace(old, new))
    kit = kit_header.read(HEADER)
    assert kit_bindings.dotnet_problems(kit, KIT_METHODS) == []
    problems: List[str] = kit_bindings.dotnet_problems(kit, path)
    assert any(p.startswith(problem) for p in problems), problems


def test_a_new_function_constant_and_record_reach_every_binding(tmp_path: Path) -> None:
    path = header_with(tmp_path, "/* ---- Windows", "#define QVKIT_EXAMPLE_LIMIT 0x3u\n"
                       "typedef struct qvkit_example_pair {\n    int32_t first, second;\n"
                       "    char label[QVKIT_NAME_SIZE];\n} qvkit_example_pair;\n"
                       "QVKIT_API int32_t QVKIT_CALL qvkit_example(const char* path,\n"
                       "                                          qvkit_example_pair* pairs, uint32_t* count);\n"
                       "/* ---- Windows")
    kit = kit_header.read(path)
    python = kit_bindings.python_text(kit)
    assert "\nEXAMPLE_LIMIT = 0x3\n" in python
    assert ('class ExamplePairStruct(ctypes.Structure):\n    _fields_ = [\n        ("first", c_int32),\n'
            '        ("second", c_int32),\n        ("label", c_char * NAME_SIZE),\n    ]') in python
    assert '    "qvkit_example": (c_int32, (c_char_p, POINTER(ExamplePairStruct), POINTER(c_uint32))),\n' in python
    assert "    X(qvkit_example) \\\n    KIT_WINDOWS_FUNCTIONS(X)" in kit_bindings.c_text(kit)
    assert kit_bindings.dotnet_problems(kit, KIT_METHODS) == [
        "KitMethods.cs: QVKIT_EXAMPLE_LIMIT is not declared as ExampleLimit",
        "KitMethods.cs: qvkit_example_pair is not declared as struct ExamplePair",
        "KitMethods.cs: qvkit_example has no DllImport",
    ]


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
