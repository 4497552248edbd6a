#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing QVL need, when missing.
# As root it runs apt-get itself; otherwise it prints the one command to run.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libgl-dev libfontconfig-dev
    libgtest-dev googletest
    fonts-liberation
    xvfb xauth xdotool imagemagick
    iproute2 nftables python3
    tftpd-hpa tftp-hpa atftp tshark
    clang-14 libclang-rt-14-dev clang-format-14 shellcheck
    dpkg-dev file lintian desktop-file-utils appstream man-db
    ansible-core
)
[ "${QVL_BOOTSTRAP_EXTRA:-}" ] && read -r -a extra <<<"$QVL_BOOTSTRAP_EXTRA" && packages+=("${extra[@]}")

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "QVL needs these Debian packages: ${missing[*]}" >&2
    echo "Install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# The TFTP server package starts a system-wide service on port 69 when it is installed; the
# tests run their own server inside a network namespace, and QVL serves TFTP itself during an
# upgrade. Only the service this run has just brought in is stopped, through its service
# manager: one that was there before is the user's own.
for p in "${missing[@]}"; do
    if [ "$p" = tftpd-hpa ]; then
        (service tftpd-hpa stop || systemctl stop tftpd-hpa) >/dev/null 2>&1 || true
    fi
done
