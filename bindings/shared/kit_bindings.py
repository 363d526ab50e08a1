"""What each binding makes of the kit's C interface (kit_header.py): the
ctypes declarations and the C test's list of functions, which follow from
the header alone and are written whole; and the .NET declarations, which
hold what only a person can choose (a name, a marshalling attribute, a
managed type) and are therefore checked against the header, not written."""

from __future__ import annotations

import re
from pathlib import Path
from typing import List, Set

from kit_header import Field, Function, Interface, Struct

# ---- Python (ctypes) ----------------------------------------------------

# A C type as ctypes declares it. A buffer the kit writes (char*) is a
# c_void_p: c_char_p is immutable bytes. Data in a record is c_char_p, so
# that bytes with NULs in them can be assigned.
PYTHON_TYPES = {
    "int32_t": "c_int32", "uint32_t": "c_uint32", "int64_t": "c_int64", "uint64_t": "c_uint64",
    "uint16_t": "c_uint16", "uint8_t": "c_uint8", "char": "c_char", "double": "c_double",
    "const char*": "c_char_p", "char*": "c_void_p", "void*": "c_void_p", "const void*": "c_void_p",
    "const uint8_t*": "c_char_p", "void**": "POINTER(c_void_p)",
}

# Records whose Python name is not their C name in PascalCase with "Struct".
PYTHON_STRUCT_NAMES = {"qvkit_guid": "Guid"}


def pascal(words: str) -> str:
    return "".join(part.capitalize() for part in words.split("_"))


def python_struct(name: str) -> str:
    return PYTHON_STRUCT_NAMES.get(name, pascal(name[len("qvkit_"):]) + "Struct")


def python_type(ctype: str, interface: Interface) -> str:
    if ctype in PYTHON_TYPES:
        return PYTHON_TYPES[ctype]
    bare = ctype.replace("const ", "").rstrip("*")
    if ctype.endswith("*") and bare in PYTHON_TYPES and not bare.endswith("*"):
        return f"POINTER({PYTHON_TYPES[bare]})"
    if ctype.endswith("*") and any(struct.name == bare for struct in interface.structs):
        return f"POINTER({python_struct(bare)})"
    raise SystemExit(f"generate.py: quelvix_kit.h: no ctypes type for '{ctype}'")


def python_size(size: str) -> str:
    return size[len("QVKIT_"):] if size.startswith("QVKIT_") else size


def python_field(field: Field, interface: Interface) -> str:
    ctype = python_type(field.ctype, interface)
    return f'("{field.name}", {ctype} * {python_size(field.size)})' if field.size else f'("{field.name}", {ctype})'


def python_prototype(function: Function, interface: Interface) -> str:
    arguments = [python_type(p.ctype, interface) for p in function.parameters]
    shown = "(" + ", ".join(arguments) + ("," if len(arguments) == 1 else "") + ")"
    return f'    "{function.name}": ({python_type(function.result, interface)}, {shown}),'


def python_text(interface: Interface) -> str:
    lines = ['"""The test kit\'s C interface (quelvix_kit.h) as ctypes sees it, written by',
             'bindings/shared/generate.py from the header: edit that, not this file."""', "",
             "from __future__ import annotations", "", "import ctypes",
             "from ctypes import (POINTER, c_char, c_char_p, c_double, c_int32, c_int64, c_uint8, c_uint16, "
             "c_uint32, c_uint64,", "                    c_void_p)", "", "from .._bare import Prototypes", ""]
    section = None
    for constant in interface.constants:
        if constant.section != section:
            section = constant.section
            lines += ["", f"# {section}"] if section else []
        lines.append(f"{constant.name[len('QVKIT_'):]} = {constant.digits}")
    for struct in interface.structs:
        lines += ["", "", f"class {python_struct(struct.name)}(ctypes.Structure):", "    _fields_ = ["]
        lines += [f"        {python_field(field, interface)}," for field in struct.fields]
        lines.append("    ]")
    lines += ["", "", "# name: (result, argument types). The attach calls exist on Windows only.",
              "PROTOTYPES: Prototypes = {"]
    lines += [python_prototype(f, interface) for f in interface.functions if not f.windows]
    lines += ["}", "", "WINDOWS_PROTOTYPES: Prototypes = {"]
    lines += [python_prototype(f, interface) for f in interface.functions if f.windows]
    lines += ["}", ""]
    return "\n".join(lines)


# ---- C: the C test's list of functions ----------------------------------

def c_list(names: List[str]) -> List[str]:
    return [f"    X({name}) \\" for name in names]


def c_text(interface: Interface) -> str:
    lines = ["/* The functions of include/quelvix_kit.h, for the C test that finds each one",
             " * by name; written by bindings/shared/generate.py from the header: edit",
             " * that, not this file. */", "#ifndef KIT_FUNCTIONS_H", "#define KIT_FUNCTIONS_H", "",
             "#define KIT_FUNCTIONS(X) \\"]
    lines += c_list([f.name for f in interface.functions if not f.windows])
    lines += ["    KIT_WINDOWS_FUNCTIONS(X)", "", "#if defined(_WIN32)", "#define KIT_WINDOWS_FUNCTIONS(X) \\"]
    windows = c_list([f.name for f in interface.functions if f.windows])
    lines += windows[:-1] + [windows[-1][:-2]] if windows else ["    /* none */"]
    lines += ["#else", "#define KIT_WINDOWS_FUNCTIONS(X)", "#endif", "", "#endif", ""]
    return "\n".join(lines)


# ---- .NET: KitMethods.cs, checked ----------------------------------------

# The kit's constants whose .NET name is not the rest of the C name in
# PascalCase (QVKIT_MATCH_WRITE_BYTES: MatchWriteBytes).
DOTNET_CONSTANT_NAMES = {
    "QVKIT_E_ARGUMENT": "ArgumentError", "QVKIT_E_UNKNOWN_PATH": "UnknownPath", "QVKIT_E_TOO_SMALL": "TooSmall",
    "QVKIT_E_STATE": "StateError", "QVKIT_E_MEMORY": "MemoryError", "QVKIT_E_FILE": "FileError",
    "QVKIT_E_RECORDING": "RecordingError",
}
# What the assembly does not declare, and why.
DOTNET_LEAVES_OUT = {
    "QVKIT_SCOPE_SETUPAPI_ONLY": "the assembly attaches with every call simulated",
    "qvkit_attached": "the assembly keeps the library it attached",
}
# Records the assembly takes from the framework instead of declaring them.
DOTNET_FRAMEWORK_STRUCTS = {"qvkit_guid": "Guid"}

# Each C type and the managed types that pass it unchanged (a string that
# may be null passes NULL).
DOTNET_VALUES = {"int32_t": "int", "uint32_t": "uint", "int64_t": "long", "uint64_t": "ulong", "uint16_t": "ushort",
                 "double": "double"}
DOTNET_POINTERS = {
    "const char*": {"[MarshalAs(UnmanagedType.LPStr)] string", "[MarshalAs(UnmanagedType.LPStr)] string?"},
    "char*": {"[Out] byte[]", "byte*"},
    "void*": {"IntPtr", "[Out] byte[]", "byte*"},
    "const void*": {"byte*", "byte[]"},
    "void**": {"out IntPtr", "IntPtr*"},
}
DOTNET_RESULTS = {"const char*": {"IntPtr"}}


def dotnet_constant(name: str) -> str:
    return DOTNET_CONSTANT_NAMES.get(name, pascal(name[len("QVKIT_"):].lower()))


def dotnet_struct(name: str) -> str:
    return DOTNET_FRAMEWORK_STRUCTS.get(name, pascal(name[len("qvkit_"):]))


def dotnet_parameter_types(ctype: str) -> Set[str]:
    if ctype in DOTNET_VALUES:
        return {DOTNET_VALUES[ctype]}
    if ctype in DOTNET_POINTERS:
        return DOTNET_POINTERS[ctype]
    bare = ctype.replace("const ", "").rstrip("*")
    managed = DOTNET_VALUES.get(bare) or (dotnet_struct(bare) if bare.startswith("qvkit_") else None)
    if ctype.endswith("*") and not bare.endswith("*") and managed:
        writable = not ctype.startswith("const ")
        return {f"{managed}*", f"ref {managed}"} | ({f"out {managed}", f"[Out] {managed}[]"} if writable else set())
    raise SystemExit(f"generate.py: quelvix_kit.h: no .NET type known for '{ctype}'")


def strip_comments(text: str) -> str:
    return re.sub(r"//[^\n]*", "", text)


def dotnet_problems(interface: Interface, path: Path) -> List[str]:
    text = strip_comments(path.read_text())
    where = path.name
    problems: List[str] = []

    constants = {m.group(2): (m.group(1), int(m.group(3), 0))
                 for m in re.finditer(r"internal const (int|uint) (\w+) = (-?(?:0x[0-9A-Fa-f]+|\d+));", text)}
    for constant in interface.constants:
        if constant.name in DOTNET_LEAVES_OUT:
            continue
        name = dotnet_constant(constant.name)
        if name not in constants:
            problems.append(f"{where}: {constant.name} is not declared as {name}")
        elif constants[name][1] != constant.value:
            problems.append(f"{where}: {name} is {constants[name][1]}, {constant.name} is {constant.value}")
        elif (constant.unsigned or constant.value < 0) and constants[name][0] != ("uint" if constant.unsigned else "int"):
            problems.append(f"{where}: {name} is declared {constants[name][0]}, {constant.name} is not")

    for struct in interface.structs:
        if struct.name in DOTNET_FRAMEWORK_STRUCTS:
            continue
        problems += struct_problems(struct, text, where, interface)

    imports = {m.group(2): (m.group(1), m.group(3)) for m in re.finditer(
        r"\[DllImport\(Library[^\]]*\]\s*internal static extern (\w+) (qvkit_\w+)\(([^)]*(?:\)[^)]*)*?)\);", text)}
    known = {f.name for f in interface.functions}
    problems += [f"{where}: {name} is not in quelvix_kit.h" for name in sorted(set(imports) - known)]
    for function in interface.functions:
        if function.name in DOTNET_LEAVES_OUT:
            continue
        if function.name not in imports:
            problems.append(f"{where}: {function.name} has no DllImport")
            continue
        result, parameters = imports[function.name]
        problems += import_problems(function, result, parameters, where)
    return problems


def import_problems(function: Function, result: str, parameters: str, where: str) -> List[str]:
    problems: List[str] = []
    wanted = DOTNET_RESULTS.get(function.result) or {DOTNET_VALUES.get(function.result, "?")}
    if result not in wanted:
        problems.append(f"{where}: {function.name} returns {result}, the header {function.result}")
    given = [" ".join(p.split()[:-1]) for p in re.split(r",(?![^(]*\))", parameters) if p.strip()]
    if len(given) != len(function.parameters):
        return problems + [f"{where}: {function.name} takes {len(given)} arguments, the header "
                           f"{len(function.parameters)}"]
    for managed, parameter in zip(given, function.parameters):
        if managed not in dotnet_parameter_types(parameter.ctype):
            problems.append(f"{where}: {function.name}'s {parameter.name} is '{managed}', which does not pass "
                            f"'{parameter.ctype}' (one of: {', '.join(sorted(dotnet_parameter_types(parameter.ctype)))})")
    return problems


def struct_problems(struct: Struct, text: str, where: str, interface: Interface) -> List[str]:
    name = dotnet_struct(struct.name)
    body = re.search(rf"internal struct {name}\s*\{{([^}}]*)\}}", text)
    if body is None:
        return [f"{where}: {struct.name} is not declared as struct {name}"]
    declared: List[str] = []
    for member in re.finditer(r"internal (fixed )?([\w*]+) ([^;]+);", body.group(1)):
        for piece in member.group(3).split(","):
            size = re.fullmatch(r"\s*(\w+)\s*(?:\[(\w+)\])?\s*", piece)
            if size is None:
                return [f"{where}: struct {name}: cannot read '{piece.strip()}'"]
            declared.append(f"{member.group(2)} {size.group(1)}" + (f"[{size.group(2)}]" if size.group(2) else ""))
    wanted = [dotnet_field(field, interface) for field in struct.fields]
    if declared != wanted:
        return [f"{where}: struct {name} has {declared}, quelvix_kit.h says {wanted}"]
    return []


def dotnet_field(field: Field, interface: Interface) -> str:
    name = pascal(field.name)
    if field.size:
        size = field.size
        if size.startswith("QVKIT_"):
            size = dotnet_constant(size)
        return f"byte {name}[{size}]"
    if field.ctype == "const uint8_t*":
        return f"byte* {name}"
    if field.ctype not in DOTNET_VALUES:
        raise SystemExit(f"generate.py: quelvix_kit.h: no .NET field type known for '{field.ctype}'")
    return f"{DOTNET_VALUES[field.ctype]} {name}"
