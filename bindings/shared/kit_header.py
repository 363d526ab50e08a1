"""The test kit's C interface as include/quelvix_kit.h states it: its
constants, records and functions, read from the header itself, which is the
one place they are written. Every QVKIT_API declaration, every struct and
every QVKIT_ macro must have the regular form below; one that does not is a
SystemExit naming its line, never skipped.

    #define QVKIT_NAME 12            (or 0x1Fu, or (-3))
    typedef struct qvkit_name { TYPE field[, field...][SIZE]; ... } qvkit_name;
    QVKIT_API TYPE QVKIT_CALL qvkit_name(TYPE name, ...);   (or (void))

A TYPE is a word of <stdint.h>, char, void, double or a qvkit_ struct, maybe
after "const", maybe followed by one or two '*'.
"""

from __future__ import annotations

import re
from pathlib import Path
from typing import List, NamedTuple, Optional, Tuple

# The macros that are the header's machinery, not constants.
MACHINERY = {"QVKIT_CALL", "QVKIT_API"}

TYPE = r"(?:const )?(?:u?int(?:8|16|32|64)_t|char|void|double|qvkit_\w+)(?:\s*\*{1,2})?"


class Constant(NamedTuple):
    name: str      # QVKIT_E_ARGUMENT
    value: int
    unsigned: bool  # a 'u' suffix
    digits: str    # the number as written, without its suffix: "0x00220008", "-3"
    section: str   # the header's heading above it ("Results")
    windows: bool  # only within #if defined(_WIN32)


class Field(NamedTuple):
    ctype: str              # "uint32_t", "const uint8_t*", "char"
    name: str
    size: Optional[str]     # an array's size as written: "40", "QVKIT_NAME_SIZE"


class Struct(NamedTuple):
    name: str               # qvkit_outcome
    fields: List[Field]


class Parameter(NamedTuple):
    ctype: str              # "const char*", "uint32_t*", "void**"
    name: str


class Function(NamedTuple):
    name: str
    result: str
    parameters: List[Parameter]
    windows: bool


class Interface(NamedTuple):
    constants: List[Constant]
    structs: List[Struct]
    functions: List[Function]


def normal_type(text: str) -> str:
    """A type as one spelling: "const char *" and "const char*" alike."""
    return re.sub(r"\s*(\*+)", r"\1", " ".join(text.split()))


class Reader:
    def __init__(self, path: Path) -> None:
        self.path = path
        self.lines = path.read_text().splitlines()

    def fail(self, number: int, what: str) -> "SystemExit":
        return SystemExit(f"generate.py: {self.path.name}:{number}: {what}: {self.lines[number - 1].strip()}")

    def statement(self, number: int, end: str) -> Tuple[str, int]:
        """The text from line `number` up to the first line holding `end`,
        comments dropped, and the number of that last line."""
        text = []
        for last in range(number, len(self.lines) + 1):
            text.append(re.sub(r"/\*.*?\*/", "", self.lines[last - 1]))
            if end in text[-1]:
                return " ".join(" ".join(text).split()), last
        raise self.fail(number, f"no '{end}' after it")

    def interface(self) -> Interface:
        constants: List[Constant] = []
        structs: List[Struct] = []
        functions: List[Function] = []
        section = ""
        windows: List[bool] = []  # per open #if: does it hold only on Windows
        number = 0
        while number < len(self.lines):
            number += 1
            line = self.lines[number - 1]
            heading = re.match(r"/\* ---- (.+?) -*\s*\*/$", line)
            if heading:
                section = heading.group(1)
            elif re.match(r"#\s*if", line):
                windows.append(line.split() == ["#if", "defined(_WIN32)"])
            elif re.match(r"#\s*elif", line):
                windows[-1] = line.split() == ["#elif", "defined(_WIN32)"]
            elif re.match(r"#\s*else", line):
                windows[-1] = False
            elif re.match(r"#\s*endif", line):
                windows.pop()
            elif line.startswith("#define QVKIT_"):
                constant = self.constant(number, section, any(windows))
                if constant is not None:
                    constants.append(constant)
            elif line.startswith("typedef struct"):
                struct, number = self.struct(number)
                structs.append(struct)
            elif "QVKIT_API" in line and not line.startswith("#"):
                text, last = self.statement(number, ";")
                functions.append(self.function(number, text, any(windows)))
                number = last
        if windows:
            raise SystemExit(f"generate.py: {self.path.name}: an #if is never closed")
        return Interface(constants, structs, functions)

    def constant(self, number: int, section: str, windows: bool) -> Optional[Constant]:
        line = re.sub(r"/\*.*?\*/", "", self.lines[number - 1]).strip()
        match = re.fullmatch(r"#define (QVKIT_\w+)(?: (.*))?", line)
        if match is None:
            raise self.fail(number, "not '#define QVKIT_NAME VALUE'")
        if match.group(1) in MACHINERY:
            return None
        value = re.fullmatch(r"(\()?(-?)(0x[0-9A-Fa-f]+|\d+)([uU]?)(?(1)\))", match.group(2) or "")
        if value is None:
            raise self.fail(number, f"{match.group(1)} is not a number")
        signed = int(value.group(3), 0) * (-1 if value.group(2) else 1)
        return Constant(match.group(1), signed, bool(value.group(4)), value.group(2) + value.group(3), section, windows)

    def struct(self, number: int) -> Tuple[Struct, int]:
        opening = re.fullmatch(r"typedef struct (qvkit_\w+) \{", self.lines[number - 1].strip())
        if opening is None:
            raise self.fail(number, "not 'typedef struct qvkit_name {'")
        fields: List[Field] = []
        while True:
            number += 1
            if number > len(self.lines):
                raise self.fail(number - 1, "the struct is never closed")
            line = re.sub(r"/\*.*?\*/", "", self.lines[number - 1]).strip()
            if line.startswith("}"):
                if line != f"}} {opening.group(1)};":
                    raise self.fail(number, f"not '}} {opening.group(1)};'")
                return Struct(opening.group(1), fields), number
            member = re.fullmatch(rf"({TYPE})\s*(\w+(?:\s*,\s*\w+)*)\s*(?:\[(\w+)\])?;", line)
            if member is None:
                raise self.fail(number, "not 'TYPE field[, field...][SIZE];'")
            for name in member.group(2).split(","):
                fields.append(Field(normal_type(member.group(1)), name.strip(), member.group(3)))

    def function(self, number: int, text: str, windows: bool) -> Function:
        match = re.fullmatch(rf"QVKIT_API ({TYPE}) ?QVKIT_CALL (qvkit_\w+)\((.*)\);", text)
        if match is None:
            raise self.fail(number, "not 'QVKIT_API TYPE QVKIT_CALL qvkit_name(TYPE name, ...);'")
        parameters: List[Parameter] = []
        if match.group(3) != "void":
            for piece in match.group(3).split(","):
                parameter = re.fullmatch(rf"\s*({TYPE})\s*(\w+)\s*", piece)
                if parameter is None or parameter.group(1).strip() == "void":
                    raise self.fail(number, f"{match.group(2)}: the parameter '{piece.strip()}' is not 'TYPE name'")
                parameters.append(Parameter(normal_type(parameter.group(1)), parameter.group(2)))
        return Function(match.group(2), normal_type(match.group(1)), parameters, windows)


def read(path: Path) -> Interface:
    return Reader(path).interface()
