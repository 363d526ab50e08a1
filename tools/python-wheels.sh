#!/usr/bin/env bash
# Builds the wheels of the Python package (bindings/python) with Debian's
# python3-build, without build isolation (no package index is needed):
#   win32         Quelvix.dll and QuelvixTestkit.dll for 32-bit Windows
#   win_amd64     the same for 64-bit Windows
#   manylinux_2_Y_x86_64  libquelvix.so: the library on simulated devices,
#                 with the kit; Y from the GLIBC versions the library needs
# Each is py3-none-<platform>; the wheel's readme is docs/python.md. Every
# wheel is required: a library that is not built stops the script before any
# wheel is made, with one line naming the build and the command that makes it. --host-only makes the Linux wheel
# alone, from the host build, and says so.
#
#   tools/python-wheels.sh [--host-only] [--out DIR] [--linux DIR] [--win32 DIR] [--win-amd64 DIR]
# The defaults: build/python/wheels, build/host, build/windows, build/windows-x64.
set -euo pipefail
cd "$(dirname "$0")/.."
python=/usr/bin/python3
out=build/python/wheels
linux_dir=build/host
win32_dir=build/windows
win64_dir=build/windows-x64
windows=yes
while [ $# -gt 0 ]; do
  case $1 in
    --host-only) windows=no; shift; continue ;;
    --out) out=$2 ;;
    --linux) linux_dir=$2 ;;
    --win32) win32_dir=$2 ;;
    --win-amd64) win64_dir=$2 ;;
    *) echo "python-wheels: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
# The package's own loader says which directory and bitness this interpreter
# looks for, so the Linux wheel carries its library where the loader finds it.
loader() { PYTHONPATH=bindings/python $python -c "from quelvix import _loader; print(_loader.$1())"; }
linux_platform=$(loader native_platform)

# The package states the project's version (quelvix.__version__, which the
# wheel's metadata takes); a new version changes both together.
project_version=$(sed -n 's/^project(Quelvix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package_version=$(PYTHONPATH=bindings/python $python -c 'import quelvix; print(quelvix.__version__)')
if [ "$package_version" != "$project_version" ]; then
  echo "python-wheels: quelvix.__version__ is $package_version, the project's version $project_version" >&2
  exit 1
fi

# The licence and the addresses of the wheel's metadata are the project's
# (cmake/version.cmake), as the NuGet packages have them.
fact() { sed -n "s/^set($1 \"\(.*\)\")\$/\1/p" cmake/version.cmake; }
for pair in "license = { text = \"$(fact QUELVIX_LICENSE)\" }" "Homepage = \"$(fact QUELVIX_PROJECT_URL)\"" \
            "Repository = \"$(fact QUELVIX_REPOSITORY_URL)\""; do
  if ! grep -qxF "$pair" bindings/python/pyproject.toml; then
    echo "python-wheels: bindings/python/pyproject.toml does not say $pair, as cmake/version.cmake does" >&2
    exit 1
  fi
done

# need PLATFORM DIR PRESET FILE...: every library of a wheel is built, or one
# line names the first missing and the command that builds it.
need() {
  local platform=$1 dir=$2 preset=$3
  shift 3
  local file
  for file in "$@"; do
    if [ ! -f "$dir/$file" ]; then
      echo "python-wheels: the $platform wheel needs $dir/$file, which is not built:" \
           "cmake --preset $preset && cmake --build --preset $preset" >&2
      exit 1
    fi
  done
}
need "$linux_platform" "$linux_dir" host libquelvix.so
# The Linux wheel's tag (PEP 600): manylinux_2_Y for the highest GLIBC_2.Y
# version that libquelvix.so's own symbols need, so that pip installs it
# only where that C library is, and an index takes it.
glibc_minor=$(objdump -T "$linux_dir/libquelvix.so" | grep -o 'GLIBC_2\.[0-9]*' | cut -d. -f2 | sort -n | tail -1)
if [ -z "$glibc_minor" ]; then
  echo "python-wheels: $linux_dir/libquelvix.so needs no GLIBC_2.x version: no manylinux tag for it" >&2
  exit 1
fi
linux_tag=manylinux_2_${glibc_minor}_${linux_platform#linux_}
# bits PLATFORM BITS DIR FILE...: each library is of the wheel's bitness (one
# of the other would load nowhere), or one line names the first that is not.
bits() {
  local platform=$1 bits=$2 dir=$3
  shift 3
  local file found
  for file in "$@"; do
    found=$(PYTHONPATH=bindings/python $python -c \
      'import sys, pathlib; from quelvix._loader import file_bits; print(file_bits(pathlib.Path(sys.argv[1])))' \
      "$dir/$file")
    if [ "$found" != "$bits" ]; then
      echo "python-wheels: $dir/$file is ${found}-bit, the $platform wheel needs $bits-bit" >&2
      exit 1
    fi
  done
}
linux_bits=$(loader interpreter_bits)
if [ $windows = yes ]; then
  need win32 "$win32_dir" windows Quelvix.dll QuelvixTestkit.dll
  need win_amd64 "$win64_dir" windows-x64 Quelvix.dll QuelvixTestkit.dll
fi
# Every library checked before the first wheel, so that a run that stops
# leaves no wheel of its own behind.
bits "$linux_platform" "$linux_bits" "$linux_dir" libquelvix.so
if [ $windows = yes ]; then
  bits win32 32 "$win32_dir" Quelvix.dll QuelvixTestkit.dll
  bits win_amd64 64 "$win64_dir" Quelvix.dll QuelvixTestkit.dll
else
  echo "python-wheels: host only: the $linux_tag wheel alone, no Windows wheels"
  rm -f "$out"/quelvix-*-win32.whl "$out"/quelvix-*-win_amd64.whl
fi

# wheel PLATFORM TAG DIR FILE...: stages the package with DIR/FILE... in
# quelvix/_native/PLATFORM/ and builds its wheel, tagged TAG, into $out.
wheel() {
  local platform=$1 tag=$2 dir=$3
  shift 3
  local file
  local stage=build/python/stage/$platform
  rm -rf "$stage"
  mkdir -p "$stage/quelvix/_native/$platform"
  cp bindings/python/pyproject.toml bindings/python/setup.py LICENSE "$stage/"
  # The wheel's readme is the user's guide; a link to another page of the
  # docs, which the wheel does not carry, becomes that page's name.
  sed -E 's/\[[^]]*\]\(([a-z_-]+\.md)(#[^)]*)?\)/`docs\/\1`/g' docs/python.md >"$stage/README.md"
  (cd bindings/python && find quelvix -name '*.py' -o -name py.typed) | while read -r f; do
    mkdir -p "$stage/$(dirname "$f")" && cp "bindings/python/$f" "$stage/$f"
  done
  for file in "$@"; do cp "$dir/$file" "$stage/quelvix/_native/$platform/"; done
  # The host build keeps its debug information; the wheel needs none.
  if [ "$platform" = "$linux_platform" ] && command -v strip >/dev/null; then
    strip --strip-debug "$stage/quelvix/_native/$platform/"*.so
  fi
  rm -f "$out"/quelvix-*-"$tag".whl
  (cd "$stage" && QUELVIX_WHEEL_PLATFORM=$tag $python -m build -n -w -o "$out" . >build.log 2>&1) || {
    cat "$stage/build.log" >&2
    exit 1
  }
  echo "python-wheels: $(cd "$out" && ls quelvix-*-"$tag".whl)"
}

# A wheel of an earlier tag for the same library would be installed beside.
rm -f "$out"/quelvix-*-"$linux_platform".whl "$out"/quelvix-*-manylinux_*.whl
wheel "$linux_platform" "$linux_tag" "$linux_dir" libquelvix.so
if [ $windows = yes ]; then
  wheel win32 win32 "$win32_dir" Quelvix.dll QuelvixTestkit.dll
  wheel win_amd64 win_amd64 "$win64_dir" Quelvix.dll QuelvixTestkit.dll
fi
