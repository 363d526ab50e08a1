"""The ten functions of quelvix.h as ctypes sees them.

Every argument and result is one 32-bit value; the library is loaded with
ctypes.WinDLL on Windows (stdcall on 32-bit x86) and ctypes.CDLL elsewhere.
"""

from __future__ import annotations

import ctypes
from ctypes import POINTER, c_int32, c_uint8, c_uint32, c_void_p
from typing import Any, Dict, List, Tuple

Prototypes = Dict[str, Tuple[Any, Tuple[Any, ...]]]

# name: (result, argument types first to last).
PROTOTYPES: Prototypes = {
    "Multi_CloseDev": (c_int32, (c_int32,)),
    "Multi_Init": (c_int32, (POINTER(c_int32), POINTER(c_int32))),
    "Multi_OpenDev": (c_int32, (c_int32,)),
    "Multi_ReadData": (c_int32, (c_int32, c_int32, c_void_p, c_uint32, c_uint32)),
    "Multi_SetGuid": (c_int32, (c_uint32, c_uint32, c_uint32, c_uint32)),
    "Multi_Vender_E2prom": (c_int32, (c_int32, c_uint32, c_uint32, c_uint32)),
    "Multi_Vender_FlushBuffer": (c_int32, (c_int32, c_int32)),
    "Multi_Vender_Read": (c_int32, (c_int32, POINTER(c_uint8))),
    "Multi_Vender_ScanOrPrint": (c_int32, (c_int32, c_uint32, c_uint32)),
    "Multi_WriteData": (c_int32, (c_int32, c_int32, c_void_p, c_uint32, c_uint32)),
}


def declare(library: ctypes.CDLL, prototypes: Prototypes) -> List[str]:
    """Gives each named function of `library` its result and argument types;
    returns the names the library does not export."""
    missing = []
    for name, (result, argtypes) in prototypes.items():
        try:
            function = getattr(library, name)
        except AttributeError:
            missing.append(name)
            continue
        function.argtypes = argtypes
        function.restype = result
    return missing
