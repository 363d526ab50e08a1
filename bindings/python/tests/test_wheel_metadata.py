"""The wheels as pip and PyPI read them: each one's metadata (the project's
licence and addresses from cmake/version.cmake, the classifiers, the
Python versions, the readme) and licence file; and tools/python-wheels.sh,
which makes no wheel while a library is not built, and with --host-only
makes the Linux one alone."""

from __future__ import annotations

import email.parser
import os
import re
import subprocess
import zipfile
from pathlib import Path
from typing import Dict, List

import pytest

import quelvix

SOURCE_ROOT = Path(__file__).resolve().parents[3]
WHEELS = os.environ.get("QUELVIX_WHEELS")
LICENSE_CLASSIFIERS = {"MIT": "License :: OSI Approved :: MIT License"}


def fact(name: str) -> str:
    text = (SOURCE_ROOT / "cmake" / "version.cmake").read_text()
    found = re.search(rf'^set\({name} "([^"]*)"\)$', text, re.M)
    assert found, f"cmake/version.cmake sets {name}"
    return found.group(1)


def built_wheels() -> List[Path]:
    return sorted(Path(WHEELS or ".").glob("quelvix-*.whl"))


@pytest.mark.skipif(not WHEELS, reason="QUELVIX_WHEELS names no directory of built wheels")
@pytest.mark.parametrize("wheel", built_wheels() or ["none built"], ids=lambda w: Path(w).name)
def test_a_wheel_says_its_licence_addresses_pythons_and_readme(wheel: Path) -> None:
    assert isinstance(wheel, Path), "no wheel was built"
    with zipfile.ZipFile(wheel) as archive:
        info = f"quelvix-{quelvix.__version__}.dist-info/"
        metadata = email.parser.Parser().parsestr(archive.read(info + "METADATA").decode())
        licence = archive.read(info + "LICENSE")
    assert metadata["Name"] == "quelvix" and metadata["Version"] == quelvix.__version__
    assert metadata["License"] == fact("QUELVIX_LICENSE")
    assert LICENSE_CLASSIFIERS[fact("QUELVIX_LICENSE")] in metadata.get_all("Classifier")
    assert {"Operating System :: Microsoft :: Windows", "Operating System :: POSIX :: Linux",
            "Typing :: Typed"} <= set(metadata.get_all("Classifier"))
    assert metadata["Requires-Python"] == ">=3.9"
    urls: Dict[str, str] = dict(u.split(", ", 1) for u in metadata.get_all("Project-URL"))
    assert urls == {"Homepage": fact("QUELVIX_PROJECT_URL"), "Repository": fact("QUELVIX_REPOSITORY_URL")}
    assert metadata["Description-Content-Type"] == "text/markdown"
    assert metadata.get_payload() == (SOURCE_ROOT / "bindings" / "python" / "README.md").read_text()
    assert licence == (SOURCE_ROOT / "LICENSE").read_bytes()


def wheels_script(tmp_path: Path, *arguments: str) -> subprocess.CompletedProcess[str]:
    return subprocess.run([str(SOURCE_ROOT / "tools" / "python-wheels.sh"), "--out", str(tmp_path / "out"), *arguments],
                          capture_output=True, text=True, timeout=600)


@pytest.mark.parametrize("option, platform, preset", [("--win32", "win32", "windows"),
                                                      ("--win-amd64", "win_amd64", "windows-x64")])
def test_no_wheel_is_made_while_a_windows_build_is_missing(tmp_path: Path, option: str, platform: str,
                                                           preset: str) -> None:
    empty = tmp_path / "not-built"
    empty.mkdir()
    run = wheels_script(tmp_path, option, str(empty))
    assert run.returncode == 1, run.stdout + run.stderr
    assert run.stderr == (f"python-wheels: the {platform} wheel needs {empty}/Quelvix.dll, which is not built: "
                          f"cmake --preset {preset} && cmake --build --preset {preset}\n")
    assert not list((tmp_path / "out").glob("*.whl"))


def test_a_host_only_run_makes_the_linux_wheel_alone_and_says_so(tmp_path: Path) -> None:
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "quelvix-0.9.0-py3-none-win32.whl").write_bytes(b"an earlier run's")
    run = wheels_script(tmp_path, "--host-only", "--win32", str(tmp_path / "not-built"))
    assert run.returncode == 0, run.stdout + run.stderr
    assert "python-wheels: host only: the linux_x86_64 wheel alone, no Windows wheels\n" in run.stdout
    assert [w.name for w in (tmp_path / "out").glob("*.whl")] == [f"quelvix-{quelvix.__version__}-py3-none-linux_x86_64.whl"]
