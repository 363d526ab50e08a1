"""The wheel's tag: the package is Python only, but it carries the native
library of one platform, so its wheel is py3-none-<platform> with its files
in platlib. tools/python-wheels.sh sets QUELVIX_WHEEL_PLATFORM (win32,
win_amd64, manylinux_2_Y_x86_64) and puts that library into
quelvix/_native/."""

import os
from typing import Tuple

from setuptools import Distribution, setup
from wheel.bdist_wheel import bdist_wheel


# pip shows a build's output after its own lines, and a failure at the
# wheel's tag only after every file is copied: the reason comes first,
# before setuptools says anything.
PLATFORM = os.environ.get("QUELVIX_WHEEL_PLATFORM")
if not PLATFORM:
    raise SystemExit(
        "quelvix is built from its sources by tools/python-wheels.sh of the Quelvix source tree, which puts\n"
        "the native library into the wheel (QUELVIX_WHEEL_PLATFORM is not set): from the top of the tree,\n"
        "  cmake --preset host && cmake --build --preset host && tools/python-wheels.sh --host-only\n"
        "  pip install build/python/wheels/quelvix-*-manylinux_*.whl")


class PlatformDistribution(Distribution):
    def has_ext_modules(self) -> bool:
        return True  # a native library inside: platlib, not purelib


class PlatformWheel(bdist_wheel):
    def get_tag(self) -> Tuple[str, str, str]:
        return ("py3", "none", str(PLATFORM))


setup(distclass=PlatformDistribution, cmdclass={"bdist_wheel": PlatformWheel})
