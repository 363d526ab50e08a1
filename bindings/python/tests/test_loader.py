"""Finding the library: the order of the places, and an error that names
each place tried and a bitness that does not match."""

from __future__ import annotations

import os
import struct
from pathlib import Path

import pytest

import quelvix
from quelvix import _loader

LIBRARY = os.environ["QUELVIX_LIBRARY"]


def pe_file(path: Path, machine: int) -> Path:
    """The head of a Windows DLL for `machine`: enough for the bitness."""
    head = bytearray(512)
    head[0:2] = b"MZ"
    struct.pack_into("<I", head, 0x3C, 0x80)
    head[0x80:0x84] = b"PE\0\0"
    struct.pack_into("<H", head, 0x84, machine)
    path.write_bytes(bytes(head))
    return path


def elf_file(path: Path, bits: int) -> Path:
    path.write_bytes(b"\x7fELF" + bytes([1 if bits == 32 else 2]) + bytes(59))
    return path


@pytest.mark.parametrize("make, bits", [
    (lambda p: pe_file(p, 0x14C), 32),
    (lambda p: pe_file(p, 0x8664), 64),
    (lambda p: elf_file(p, 32), 32),
    (lambda p: elf_file(p, 64), 64),
    (lambda p: (p.write_bytes(b"not a library"), p)[1], None),
])
def test_the_bitness_of_a_library_file(tmp_path: Path, make: object, bits: object) -> None:
    assert _loader.file_bits(make(tmp_path / "lib")) == bits  # type: ignore[operator]


def test_an_explicit_path_is_the_only_place_tried(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setenv("QUELVIX_LIBRARY", LIBRARY)  # would load: it must not be taken instead
    missing = tmp_path / "libquelvix.so"
    with pytest.raises(quelvix.LibraryLoadError) as caught:
        quelvix.load(str(missing))
    assert caught.value.tried == ((str(missing), "no such file"),)
    assert str(missing) in str(caught.value)


def test_the_environment_variable_comes_next_and_says_so(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> None:
    missing = tmp_path / "elsewhere.so"
    monkeypatch.setenv("QUELVIX_LIBRARY", str(missing))
    with pytest.raises(quelvix.LibraryLoadError) as caught:
        quelvix.load()
    ((place, reason),) = caught.value.tried
    assert place == f"{missing} (from QUELVIX_LIBRARY)" and reason == "no such file"


def test_a_library_of_the_other_bitness_is_named_as_such(tmp_path: Path) -> None:
    mine = _loader.interpreter_bits()
    other = 32 if mine == 64 else 64
    wrong = elf_file(tmp_path / "libquelvix.so", other) if os.name != "nt" else \
        pe_file(tmp_path / "Quelvix.dll", 0x14C if other == 32 else 0x8664)
    with pytest.raises(quelvix.LibraryLoadError) as caught:
        quelvix.load(str(wrong))
    assert f"it is a {other}-bit library and this Python is {mine}-bit" in str(caught.value)


@pytest.mark.skipif(os.name == "nt", reason="a Windows DLL is what Windows loads")
@pytest.mark.parametrize("machine", [0x14C, 0x8664])
def test_a_windows_dll_is_named_as_such_and_not_by_its_bitness(tmp_path: Path, machine: int) -> None:
    dll = pe_file(tmp_path / "Quelvix.dll", machine)
    with pytest.raises(quelvix.LibraryLoadError) as caught:
        quelvix.load(str(dll))
    ((place, reason),) = caught.value.tried
    assert reason.endswith("; this is a Windows DLL; on Linux load libquelvix.so"), reason
    assert "-bit" not in reason


def test_without_a_path_the_shipped_copy_then_the_system_search(clean_environment: None, tmp_path: Path,
                                                                 monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setattr(_loader, "NATIVE_DIR", tmp_path / "_native")
    # A name the system finds nowhere (this process has loaded libquelvix.so
    # already, so the system would find that by its name).
    monkeypatch.setattr(_loader, "LIBRARY_FILE", "libquelvix-nowhere.so")
    with pytest.raises(quelvix.LibraryLoadError) as caught:
        quelvix.load()
    places = [place for place, _ in caught.value.tried]
    shipped = tmp_path / "_native" / _loader.native_platform() / "libquelvix-nowhere.so"
    assert places == [str(shipped), "libquelvix-nowhere.so by the system's search"]
    assert "carries no library" in caught.value.tried[0][1]


def test_a_package_carrying_another_platform_only_says_which(clean_environment: None, tmp_path: Path,
                                                              monkeypatch: pytest.MonkeyPatch) -> None:
    (tmp_path / "_native" / "win32").mkdir(parents=True)
    monkeypatch.setattr(_loader, "NATIVE_DIR", tmp_path / "_native")
    monkeypatch.setattr(_loader, "native_platform", lambda: "win_amd64")
    monkeypatch.setattr(_loader, "interpreter_bits", lambda: 64)
    monkeypatch.setattr(_loader, "LIBRARY_FILE", "libquelvix-nowhere.so")
    with pytest.raises(quelvix.LibraryLoadError) as caught:
        quelvix.load()
    assert "carries the library for win32 only, and this Python (64-bit) needs win_amd64" in str(caught.value)


def test_the_shipped_copy_is_taken_when_nothing_names_another(clean_environment: None, tmp_path: Path,
                                                               monkeypatch: pytest.MonkeyPatch) -> None:
    shipped = tmp_path / "_native" / _loader.native_platform()
    shipped.mkdir(parents=True)
    (shipped / _loader.LIBRARY_FILE).symlink_to(LIBRARY)
    monkeypatch.setattr(_loader, "NATIVE_DIR", tmp_path / "_native")
    library = quelvix.load()
    assert library is quelvix.load(LIBRARY)  # one loaded library, one object, one lock


def test_a_library_without_the_ten_functions_is_refused() -> None:
    import _ctypes  # a shared library that is surely no Quelvix one
    foreign = getattr(_ctypes, "__file__", None)
    if foreign is None:
        pytest.skip("_ctypes is built into this Python")
    with pytest.raises(quelvix.LibraryLoadError, match="does not export Multi_CloseDev, Multi_Init"):
        quelvix.load(foreign)


def test_loading_twice_gives_the_same_library() -> None:
    assert quelvix.load() is quelvix.load(LIBRARY) is quelvix.load(Path(LIBRARY))


def test_the_load_error_survives_pickling(tmp_path: Path) -> None:
    import pickle
    with pytest.raises(quelvix.LibraryLoadError) as caught:
        quelvix.load(tmp_path / "absent.so")
    again = pickle.loads(pickle.dumps(caught.value))
    assert (type(again), again.tried, str(again)) == (quelvix.LibraryLoadError, caught.value.tried, str(caught.value))
