#!/usr/bin/env bash
# Builds the Debian package of QVL, qvl_VERSION_ARCH.deb, into the folder given (the repository
# by default), with Debian's hardening flags and the dependencies dpkg-shlibdeps finds, and prints
# its path. Further arguments go to CMake (-DQVL_WEB_URL=..., -DQVL_PACKAGE_MAINTAINER=...).
# The build folder is build-deb, or QVL_PACKAGE_BUILD_DIR.
# Install the package with: sudo apt-get install ./qvl_VERSION_ARCH.deb
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-.}
[ $# -gt 0 ] && shift
build=${QVL_PACKAGE_BUILD_DIR:-build-deb}
jobs=${QVL_JOBS:-$(nproc)}

scripts/bootstrap.sh
mkdir -p "$out"
out=$(cd "$out" && pwd)

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# CMake reads no CPPFLAGS: the fortify definition goes with the compiler flags.
flags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DQVL_BUILD_TESTS=OFF -DQVL_SANITIZE=OFF -DQVL_FUZZ=OFF \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    "$@" >/dev/null
cmake --build "$build" -j "$jobs"
rm -f "$build"/qvl_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(cd "$build" && ls qvl_*.deb)
cp "$build/$deb" "$out/$deb"
echo "$out/$deb"
