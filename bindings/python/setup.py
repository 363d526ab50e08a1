"""The wheel's tag: the package is Python only, but it carries the native
library of one platform, so its wheel is py3-none-<platform> with its files
in platlib. tools/python-wheels.sh sets QUELVIX_WHEEL_PLATFORM (win32,
win_amd64, linux_x86_64) and puts that library into quelvix/_native/."""

import os
from typing import Tuple

from setuptools import Distribution, setup
from wheel.bdist_wheel import bdist_wheel


class PlatformDistribution(Distribution):
    def has_ext_modules(self) -> bool:
        return True  # a native library inside: platlib, not purelib


class PlatformWheel(bdist_wheel):
    def get_tag(self) -> Tuple[str, str, str]:
        platform = os.environ.get("QUELVIX_WHEEL_PLATFORM")
        if not platform:
            raise SystemExit("QUELVIX_WHEEL_PLATFORM is not set: build the wheels with tools/python-wheels.sh")
        return ("py3", "none", platform)


setup(distclass=PlatformDistribution, cmdclass={"bdist_wheel": PlatformWheel})
