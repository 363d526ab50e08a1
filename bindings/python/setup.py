"""The wheel's tag: the package is Python only, but it carries the native
library of one platform, so its wheel is py3-none-<platform> and installs
into platlib. tools/python-wheels.sh sets QUELVIX_WHEEL_PLATFORM (win32,
win_amd64, linux_x86_64) and puts that library into quelvix/_native/."""

import os

from setuptools import setup
from wheel.bdist_wheel import bdist_wheel


class platform_wheel(bdist_wheel):  # noqa: N801 (setuptools' naming)
    def finalize_options(self) -> None:
        super().finalize_options()
        self.root_is_pure = False

    def get_tag(self) -> "tuple[str, str, str]":
        platform = os.environ.get("QUELVIX_WHEEL_PLATFORM")
        if not platform:
            raise SystemExit("QUELVIX_WHEEL_PLATFORM is not set: build the wheels with tools/python-wheels.sh")
        return ("py3", "none", platform)


setup(cmdclass={"bdist_wheel": platform_wheel})
