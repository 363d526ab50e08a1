"""Writes the facts every binding needs into each binding, from where they
are stated once: the constants of include/quelvix.h (QUELVIX_* macros), the
failure reasons of bindings/shared/failures.txt, and the test kit's C
interface of include/quelvix_kit.h (kit_header.py): the ctypes declarations
and the C test's list of functions are written from it, the .NET
declarations (KitMethods.cs, whose names and marshalling a person chooses)
are checked against it.

    /usr/bin/python3 bindings/shared/generate.py           writes the files
    /usr/bin/python3 bindings/shared/generate.py --check   fails when one is stale

The files it writes are committed, so that a binding builds without it;
the test run checks that they are current, and that KitMethods.cs declares
the header's interface.
"""

from __future__ import annotations

import re
import sys
from pathlib import Path
from typing import Dict, List, Tuple, Union

import kit_bindings
import kit_header

TOP = Path(__file__).resolve().parents[2]
HEADER = TOP / "include" / "quelvix.h"
FAILURES = TOP / "bindings" / "shared" / "failures.txt"
PYTHON = TOP / "bindings" / "python" / "quelvix" / "_facts.py"
DOTNET = TOP / "bindings" / "dotnet" / "Quelvix.Net" / "Facts.cs"
KIT_HEADER = TOP / "include" / "quelvix_kit.h"
KIT_PYTHON = TOP / "bindings" / "python" / "quelvix" / "testing" / "_declarations.py"
KIT_C_TEST = TOP / "tests" / "kit" / "kit_functions.h"
KIT_DOTNET = TOP / "bindings" / "dotnet" / "Quelvix.Net.Testing" / "KitMethods.cs"

# The macros that are part of the header's machinery, not facts.
MACHINERY = {"QUELVIX_H", "QUELVIX_CALL", "QUELVIX_API"}

Value = Union[int, str]


def header_macros() -> Dict[str, Tuple[Value, bool]]:
    """Each QUELVIX_* macro with a number or a string: its value, and
    whether it is unsigned (a 'u' suffix)."""
    macros: Dict[str, Tuple[Value, bool]] = {}
    for name, text in re.findall(r"^#define (QUELVIX_\w+) (.+?)\s*(?:/\*.*)?$", HEADER.read_text(), re.M):
        if name in MACHINERY:
            continue
        number = re.fullmatch(r"(0x[0-9A-Fa-f]+|\d+)([uU]?)", text)
        string = re.fullmatch(r'"([^"\\]*)"', text)
        if number:
            macros[name] = (int(number.group(1), 0), bool(number.group(2)))
        elif string:
            macros[name] = (string.group(1), False)
        else:
            raise SystemExit(f"generate.py: {HEADER.name}: {name} is neither a number nor a string: {text}")
    return macros


def failure_reasons(macros: Dict[str, Tuple[Value, bool]]) -> List[Tuple[str, str]]:
    reasons: List[Tuple[str, str]] = []
    for number, line in enumerate(FAILURES.read_text().splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        function, sep, text = line.partition(": ")
        if not sep or not re.fullmatch(r"Multi_\w+", function):
            raise SystemExit(f"generate.py: {FAILURES.name}:{number}: not 'Multi_Function: reasons'")

        def value(match: "re.Match[str]") -> str:
            if match.group(1) not in macros:
                raise SystemExit(f"generate.py: {FAILURES.name}:{number}: {match.group(1)} is not in {HEADER.name}")
            return str(macros[match.group(1)][0])

        reasons.append((function, re.sub(r"\{(QUELVIX_\w+)\}", value, text)))
    return reasons


def pascal(name: str) -> str:
    return "".join(part.capitalize() if not part[0].isdigit() else part
                   for part in name[len("QUELVIX_"):].split("_"))


def python_text(macros: Dict[str, Tuple[Value, bool]], reasons: List[Tuple[str, str]]) -> str:
    lines = ['"""The facts of include/quelvix.h and bindings/shared/failures.txt, written',
             'by bindings/shared/generate.py: edit those, not this file."""', "",
             "from typing import Dict", ""]
    for name, (value, unsigned) in macros.items():
        shown = f"0x{value:X}" if isinstance(value, int) and unsigned else repr(value)
        lines.append(f"{name[len('QUELVIX_'):]} = {shown}")
    lines += ["", "# Why each function can fail, by name.", "FAILURES: Dict[str, str] = {"]
    lines += [f"    {function!r}: {text!r}," for function, text in reasons]
    lines += ["}", ""]
    return "\n".join(lines)


def csharp_string(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def dotnet_text(macros: Dict[str, Tuple[Value, bool]], reasons: List[Tuple[str, str]]) -> str:
    lines = ["// The facts of include/quelvix.h and bindings/shared/failures.txt, written",
             "// by bindings/shared/generate.py: edit those, not this file.",
             "namespace Quelvix", "{", "    internal static class Facts", "    {"]
    for name, (value, unsigned) in macros.items():
        if isinstance(value, str):
            lines.append(f"        internal const string {pascal(name)} = {csharp_string(value)};")
        elif unsigned:
            lines.append(f"        internal const uint {pascal(name)} = 0x{value:X};")
        else:
            lines.append(f"        internal const int {pascal(name)} = {value};")
    lines += ["", "        // Why each function can fail, by name; null for a function without a line.",
              "        internal static string? FailureReasons(string function)", "        {",
              "            switch (function)", "            {"]
    for function, text in reasons:
        lines += [f"                case {csharp_string(function)}:",
                  f"                    return {csharp_string(text)};"]
    lines += ["                default:", "                    return null;", "            }", "        }",
              "    }", "}", ""]
    return "\n".join(lines)


def main(argv: List[str]) -> int:
    check = argv[1:] == ["--check"]
    if argv[1:] and not check:
        print("usage: generate.py [--check]", file=sys.stderr)
        return 2
    macros = header_macros()
    reasons = failure_reasons(macros)
    kit = kit_header.read(KIT_HEADER)
    written = ((PYTHON, python_text(macros, reasons)), (DOTNET, dotnet_text(macros, reasons)),
               (KIT_PYTHON, kit_bindings.python_text(kit)), (KIT_C_TEST, kit_bindings.c_text(kit)))
    stale = []
    for path, text in written:
        if path.exists() and path.read_text() == text:
            continue
        if check:
            stale.append(str(path.relative_to(TOP)))
        else:
            path.write_text(text)
            print(f"generate.py: wrote {path.relative_to(TOP)}")
    problems = kit_bindings.dotnet_problems(kit, KIT_DOTNET)
    for problem in problems:
        print(f"generate.py: {problem}", file=sys.stderr)
    if stale:
        print("generate.py: stale, run /usr/bin/python3 bindings/shared/generate.py: " + ", ".join(stale),
              file=sys.stderr)
        return 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
