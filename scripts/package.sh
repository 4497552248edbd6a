#!/usr/bin/env bash
# Builds the Debian packages of QVL into the folder given (the current one by default), with
# Debian's hardening flags and the dependencies dpkg-shlibdeps finds, and prints their paths, one
# a line: qvl_VERSION_ARCH.deb (the window), then qvlctl_VERSION_ARCH.deb (the command line).
# Further arguments go to CMake (-DQVL_WEB_URL=..., -DQVL_PACKAGE_MAINTAINER=...).
# The build folder is build-deb, or QVL_PACKAGE_BUILD_DIR.
# Install them with: sudo apt-get install ./qvl_VERSION_ARCH.deb ./qvlctl_VERSION_ARCH.deb
set -euo pipefail
out=$(realpath -m "${1:-.}")
[ $# -gt 0 ] && shift
cd "$(dirname "$0")/.."
build=${QVL_PACKAGE_BUILD_DIR:-build-deb}
jobs=${QVL_JOBS:-$(nproc)}

scripts/bootstrap.sh >&2
mkdir -p "$out"

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# CMake reads no CPPFLAGS: the fortify definition goes with the compiler flags.
flags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DQVL_BUILD_TESTS=OFF -DQVL_SANITIZE=OFF -DQVL_FUZZ=OFF \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    "$@" >/dev/null
# The build's progress goes to standard error: standard output is the packages' paths alone.
cmake --build "$build" -j "$jobs" >&2
rm -f "$build"/qvl_*.deb "$build"/qvlctl_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
for name in qvl qvlctl; do
    deb=$(cd "$build" && ls "${name}"_*.deb)
    cp "$build/$deb" "$out/$deb"
    echo "$out/$deb"
done
