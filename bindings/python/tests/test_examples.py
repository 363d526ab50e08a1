"""The examples of docs/python.md: quoted as they are, and run; the wheels,
installed into a fresh virtual environment without network, run the first
one."""

from __future__ import annotations

import inspect
import os
import re
import subprocess
import sys
import venv
import zipfile
from pathlib import Path
from typing import Any, Dict, List, Tuple

import pytest

import quelvix
import quelvix.testing
from quelvix._loader import file_bits

from conftest import PACKAGE_ROOT, SOURCE_ROOT

EXAMPLES = PACKAGE_ROOT / "examples"
GUIDE = SOURCE_ROOT / "docs" / "python.md"
FIRST_STEPS_OUTPUT = """\
ids: 0 1
read: b'scan line 1'
written: 7
read back: b'\\x1b@hello'
answer byte: 0x5a
time-out: Multi_ReadData device 0 pipe 3
"""


def run(command: List[str], env: Dict[str, str], cwd: Path) -> str:
    done = subprocess.run(command, env=env, cwd=cwd, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def with_package() -> Dict[str, str]:
    return {**os.environ, "PYTHONPATH": str(PACKAGE_ROOT)}


@pytest.mark.parametrize("name", ["first_steps.py", "test_scanner.py", "conftest.py"])
def test_the_guide_quotes_the_example_as_it_is(name: str) -> None:
    page = GUIDE.read_text()
    marker = f"<!-- quoted from bindings/python/examples/{name} -->\n"
    assert marker in page, f"docs/python.md does not quote {name}"
    quoted = re.match(r"```[a-z]*\n(.*?\n)```\n", page.split(marker, 1)[1], re.S)
    assert quoted is not None, f"the quote of {name} has no fenced block"
    assert quoted.group(1) == (EXAMPLES / name).read_text(), f"copy {name} into docs/python.md again"


def test_the_first_example_runs(tmp_path: Path) -> None:
    assert run([sys.executable, str(EXAMPLES / "first_steps.py")], with_package(), tmp_path) == FIRST_STEPS_OUTPUT


def test_the_application_tests_of_the_guide_pass(tmp_path: Path) -> None:
    out = run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", str(EXAMPLES)],
              with_package(), tmp_path)
    assert "3 passed" in out.splitlines()[-1]


# ---- The calls of the guide's tables -------------------------------------

RECEIVERS: Dict[str, Any] = {"library": quelvix.Library, "device": quelvix.Device, "kit": quelvix.testing.Kit}


def table_calls() -> List[Tuple[str, str, str]]:
    """(receiver, name, parameters) of each call in the first column of the
    guide's tables: `device.read(pipe, size, timeout=1.0)`, and in the
    table headed `Kit`, `plug(path, interface_class=None)`."""
    calls = []
    lines = GUIDE.read_text().splitlines()
    receiver = ""
    for before, line in zip([""] + lines, lines):
        if re.fullmatch(r"\|(-+\|)+", line):
            receiver = "kit" if before.startswith("| `Kit` |") else ""
            continue
        if not line.startswith("| "):
            continue
        first = line.split(" | ")[0]
        for whole, name, parameters in re.findall(r"`((\w+(?:\.\w+)?)\(([^`]*)\))`", first):
            owner, _, method = name.rpartition(".")
            calls.append((owner or receiver, method, parameters))
    return calls


def documented(parameters: str) -> List[Tuple[str, Any]]:
    namespace = vars(quelvix.testing)
    shown = []
    for parameter in filter(None, (p.strip() for p in parameters.split(","))):
        name, _, default = parameter.partition("=")
        shown.append((name, eval(default, namespace) if default else inspect.Parameter.empty))
    return shown


def test_the_guides_tables_name_each_call_as_the_code_declares_it() -> None:
    calls = table_calls()
    assert ("kit", "plug", "path, interface_class=None") in calls and len(calls) > 25
    wrong = []
    for receiver, name, parameters in calls:
        assert receiver in RECEIVERS, f"{name}({parameters}): on what?"
        signature = inspect.signature(getattr(RECEIVERS[receiver], name))
        declared = [("*" + p.name if p.kind is p.VAR_POSITIONAL else p.name, p.default)
                    for p in signature.parameters.values() if p.name != "self"]
        if documented(parameters) != declared:
            wrong.append(f"{receiver}.{name}({parameters}): the code declares {declared}")
    assert wrong == []


# ---- The wheels ---------------------------------------------------------

WHEELS = os.environ.get("QUELVIX_WHEELS")
needs_wheels = pytest.mark.skipif(not WHEELS, reason="QUELVIX_WHEELS names no directory of built wheels")


def wheels(pattern: str) -> List[Path]:
    return sorted(Path(WHEELS or ".").glob(pattern))


@needs_wheels
def test_each_wheel_is_tagged_for_its_platform_and_carries_its_libraries(tmp_path: Path) -> None:
    expected = {"win32": (32, ["Quelvix.dll", "QuelvixTestkit.dll"]),
                "win_amd64": (64, ["Quelvix.dll", "QuelvixTestkit.dll"])}
    found = wheels("quelvix-*.whl")
    assert any(re.search(r"-manylinux_2_\d+_x86_64\.whl$", w.name) for w in found), found
    for wheel in found:
        platform = re.fullmatch(r"quelvix-[0-9.]+-py3-none-(\w+)\.whl", wheel.name)
        assert platform is not None, wheel.name
        tag = platform.group(1)
        bits, files = expected.get(tag, (64, ["libquelvix.so"]))
        # The Linux library sits where the loader looks: linux_x86_64.
        folder = tag if tag in expected else "linux_x86_64"
        with zipfile.ZipFile(wheel) as archive:
            names = archive.namelist()
            meta = archive.read(next(n for n in names if n.endswith(".dist-info/WHEEL"))).decode()
            assert f"Tag: py3-none-{tag}" in meta and "Root-Is-Purelib: false" in meta
            assert "quelvix/py.typed" in names
            native = sorted(n for n in names if n.startswith("quelvix/_native/"))
            assert native == [f"quelvix/_native/{folder}/{f}" for f in files]
            for name in native:
                target = tmp_path / f"{tag}-{Path(name).name}"
                target.write_bytes(archive.read(name))
                assert file_bits(target) == bits, f"{wheel.name}: {name} is not {bits}-bit"


@needs_wheels
@pytest.mark.parametrize("wheel", wheels("quelvix-*-manylinux_*.whl") or ["none built"], ids=lambda w: Path(w).name)
def test_a_linux_wheel_installs_without_network_and_runs_the_example(wheel: Path, tmp_path: Path) -> None:
    assert isinstance(wheel, Path), "no Linux wheel was built"
    environment = tmp_path / "venv"
    venv.create(environment, with_pip=True, system_site_packages=False)
    python = environment / "bin" / "python"
    clean = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "QUELVIX_LIBRARY")}
    clean["PIP_NO_INDEX"] = "1"
    run([str(python), "-m", "pip", "install", "--no-index", "--no-cache-dir", "-q", str(wheel)], clean, tmp_path)
    example = tmp_path / "first_steps.py"
    example.write_text((EXAMPLES / "first_steps.py").read_text())
    assert run([str(python), str(example)], clean, tmp_path) == FIRST_STEPS_OUTPUT
    located = run([str(python), "-c", "import quelvix; print(quelvix.load().path)"], clean, tmp_path)
    assert located.strip().startswith(str(environment)), located  # the wheel's own library


@needs_wheels
@pytest.mark.parametrize("wheel", wheels("quelvix-*-manylinux_*.whl") or ["none built"], ids=lambda w: Path(w).name)
def test_the_guides_environment_with_the_systems_pytest_runs_an_applications_tests(wheel: Path,
                                                                                  tmp_path: Path) -> None:
    assert isinstance(wheel, Path), "no Linux wheel was built"
    environment = tmp_path / "venv-tests"
    venv.create(environment, with_pip=True, system_site_packages=True)
    python = environment / "bin" / "python"
    clean = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "QUELVIX_LIBRARY")}
    clean["PIP_NO_INDEX"] = "1"
    run([str(python), "-m", "pip", "install", "--no-index", "--no-cache-dir", "-q", str(wheel)], clean, tmp_path)
    out = run([str(python), "-m", "pytest", "-p", "no:cacheprovider", "bindings/python/examples"], clean, SOURCE_ROOT)
    assert "3 passed" in out.splitlines()[-1]
    located = run([str(python), "-c", "import quelvix; print(quelvix.__file__)"], clean, SOURCE_ROOT)
    assert located.strip().startswith(str(environment)), located  # the wheel's package, not the sources
