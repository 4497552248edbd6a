#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh and checks it: the exact file list (the
# programs, their manual pages, the menu entry, the icons, the metadata; no simulator, no
# tests), the dependencies dpkg-shlibdeps found, the version each program prints, lintian
# (no error, no warning), desktop-file-validate, appstreamcli and man.
#   check-package.sh --version VERSION --programs "qvl;qvlctl" [--build-dir DIR]
# Exits 77 (skipped) when the packaging tools are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

version='' programs='' build=''
while [ $# -gt 0 ]; do
    case $1 in
    --version) version=$2; shift 2 ;;
    --programs) programs=${2//;/ }; shift 2 ;;
    --build-dir) build=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
done
[ -n "$version" ] && [ -n "$programs" ] || { echo "need --version and --programs" >&2; exit 2; }

if ! scripts/bootstrap.sh >/dev/null 2>&1; then
    echo "SKIP: build or packaging tools missing (scripts/bootstrap.sh names them)"
    exit 77
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Its own build folder, so that options given to an earlier scripts/package.sh stay out.
[ -n "$build" ] && export QVL_PACKAGE_BUILD_DIR=$build
deb=$(scripts/package.sh "$tmp/out")
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "qvl_${version}_${arch}.deb" ] || fail "package file is $deb"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libqt6widgets6; do
    [[ $depends == *"$lib "* ]] || fail "Depends lacks $lib: $depends"
done

root=$tmp/root
dpkg-deb -x "$deb" "$root"

expected=(
    usr/share/applications/qvl.desktop
    usr/share/metainfo/com.velmor.qvl.metainfo.xml
    usr/share/doc/qvl/copyright
    usr/share/doc/qvl/changelog.gz
)
for size in 16 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/qvl.png")
done
for program in $programs; do
    expected+=("usr/bin/$program" "usr/share/man/man1/$program.1.gz")
done
diff -u <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . -type f -printf '%P\n' | sort) ||
    fail "the package's files differ from the list above (- expected, + found)"
if (cd "$root" && find . -printf '%P\n' | grep -Ei 'devsim|test|lab|bench|fuzz'); then
    fail "simulator or test files in the package"
fi

for program in $programs; do
    out=$("$root/usr/bin/$program" --version) || fail "$program --version failed"
    [ "$out" = "$program $version" ] || fail "$program --version printed '$out'"
    # man's own warnings (groff, line breaks) go to standard error.
    warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$program.1.gz" 2>&1 >"$tmp/page")
    [ -z "$warnings" ] || fail "man $program: $warnings"
    grep -q "^NAME" "$tmp/page" && grep -q "$version" "$tmp/page" || fail "man $program renders no page"
done

desktop-file-validate "$root/usr/share/applications/qvl.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/com.velmor.qvl.metainfo.xml" ||
    fail "appstreamcli validate"
appstreamcli validate-tree --no-net "$root" >/dev/null || fail "appstreamcli validate-tree"
# As root lintian says so on standard error; its findings go to standard output.
lintian --fail-on error,warning --pedantic --info "$deb" 2>/dev/null || fail "lintian"

[ $failures -eq 0 ] || exit 1
echo "package $(basename "$deb") checked"
