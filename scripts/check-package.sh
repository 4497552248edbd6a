#!/usr/bin/env bash
# Builds the Debian packages with scripts/package.sh and checks them: one package per program,
# each with its exact file list (qvl: the window, its manual, menu entry, icons and metadata;
# qvlctl: the command line, its manual, the bash completion, the provisioning example, the
# Wireshark dissector and the Ansible collection; no simulator, no tests), the dependencies dpkg-shlibdeps found (qvlctl
# without Qt Widgets, Gui or X), the version each program prints, lintian (no error, no
# warning), desktop-file-validate, appstreamcli, man, the completion and the dissector loading.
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
mapfile -t debs < <(scripts/package.sh "$tmp/out")
arch=$(dpkg --print-architecture)
libdir=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# The files each package holds, beyond its program, manual page, copyright and changelog.
declare -A extra_files=(
    [qvl]="usr/share/applications/qvl.desktop usr/share/metainfo/com.velmor.qvl.metainfo.xml
        $(for size in 16 32 48 64 128 256; do echo "usr/share/icons/hicolor/${size}x${size}/apps/qvl.png"; done)"
    [qvlctl]="usr/share/bash-completion/completions/qvlctl
        usr/share/doc/qvlctl/examples/provision_fleet.sh $libdir/wireshark/plugins/qvl.lua
        $(for f in README.md galaxy.yml meta/runtime.yml plugins/modules/qvl_device.py \
            plugins/modules/qvl_facts.py; do
            echo "usr/share/ansible/collections/ansible_collections/qvl/devices/$f"
        done)"
)
# What Depends must name, and what it must not: the command line stays clear of the Widgets
# stack and of X, so that a headless host installs it alone.
declare -A needs=([qvl]="libc6 libqt6widgets6" [qvlctl]="libc6 libqt6core6")
declare -A refuses=([qvl]="" [qvlctl]="libqt6widgets6 libqt6gui6 libx11 libxcb libgl libegl libfontconfig")

[ ${#debs[@]} -eq "$(wc -w <<<"$programs")" ] || fail "package.sh made ${debs[*]}"
for program in $programs; do
    deb=$tmp/out/${program}_${version}_${arch}.deb
    [ -f "$deb" ] || { fail "no package $(basename "$deb"): ${debs[*]}"; continue; }
    [ "$(dpkg-deb -f "$deb" Package)" = "$program" ] || fail "$deb: Package is $(dpkg-deb -f "$deb" Package)"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: Version is $(dpkg-deb -f "$deb" Version)"
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in ${needs[$program]}; do
        [[ "$depends " == *"$lib "* ]] || fail "$program: Depends lacks $lib: $depends"
    done
    for lib in ${refuses[$program]}; do
        [[ $depends == *"$lib"* ]] && fail "$program: Depends names $lib: $depends"
    done

    root=$tmp/root-$program
    dpkg-deb -x "$deb" "$root"
    expected=("usr/bin/$program" "usr/share/man/man1/$program.1.gz"
        "usr/share/doc/$program/copyright" "usr/share/doc/$program/changelog.gz")
    read -r -a more <<<"$(tr '\n' ' ' <<<"${extra_files[$program]}")"
    expected+=("${more[@]}")
    diff -u <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . -type f -printf '%P\n' | sort) ||
        fail "$program: the package's files differ from the list above (- expected, + found)"
    if (cd "$root" && find . -printf '%P\n' | grep -Ei 'devsim|test|lab|bench|fuzz'); then
        fail "$program: simulator or test files in the package"
    fi
    zcat "$root/usr/share/doc/$program/changelog.gz" | head -1 | grep -q "^$program ($version)" ||
        fail "$program: the changelog is not $program's"

    out=$("$root/usr/bin/$program" --version) || fail "$program --version failed"
    [ "$out" = "$program $version" ] || fail "$program --version printed '$out'"
    # man's own warnings (groff, line breaks) go to standard error.
    warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$program.1.gz" 2>&1 >"$tmp/page")
    [ -z "$warnings" ] || fail "man $program: $warnings"
    grep -q "^NAME" "$tmp/page" && grep -q "$version" "$tmp/page" || fail "man $program renders no page"
done

if [[ " $programs " == *" qvl "* ]]; then
    root=$tmp/root-qvl
    desktop-file-validate "$root/usr/share/applications/qvl.desktop" || fail "desktop-file-validate"
    appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/com.velmor.qvl.metainfo.xml" ||
        fail "appstreamcli validate"
    appstreamcli validate-tree --no-net "$root" >/dev/null || fail "appstreamcli validate-tree"
fi
if [[ " $programs " == *" qvlctl "* ]]; then
    root=$tmp/root-qvlctl
    bash -c "source '$root/usr/share/bash-completion/completions/qvlctl' && complete -p qvlctl" \
        >/dev/null || fail "the bash completion defines no completion for qvlctl"
    # Debian's Ansible finds the collection where the package puts it.
    if command -v ansible-doc >/dev/null; then
        for module in qvl_device qvl_facts; do
            ANSIBLE_COLLECTIONS_PATH=$root/usr/share/ansible/collections HOME=$tmp \
                ansible-doc "qvl.devices.$module" 2>&1 | grep -q "^> QVL.DEVICES.${module^^} " ||
                fail "ansible-doc does not find the packaged qvl.devices.$module or its documentation"
        done
    fi
    if command -v tshark >/dev/null; then
        tshark -G protocols -X "lua_script:$root/$libdir/wireshark/plugins/qvl.lua" 2>&1 |
            grep -q $'^QVL device protocol\tQVL\tqvl$' || fail "tshark does not load the packaged dissector"
    fi
fi
# As root lintian says so on standard error; its findings go to standard output.
lintian --fail-on error,warning --pedantic --info "${debs[@]}" 2>/dev/null || fail "lintian"

[ $failures -eq 0 ] || exit 1
echo "packages checked: $(for d in "${debs[@]}"; do basename "$d"; done | tr '\n' ' ')"
