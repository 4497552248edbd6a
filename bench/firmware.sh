#!/usr/bin/env bash
# The program's TFTP server against tftpd-hpa: the same 200000-byte image fetched by the same
# tftp-hpa client in the same lab run, clean and with 5 % loss. See README.md.
#
#   bench/firmware.sh [--build DIR] [--runs N] [--lossy-runs M]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${QVL_BUILD_DIR:-$root/build}
if [ $# -ge 2 ] && [ "$1" = --build ]; then
    build=$2
    shift 2
fi
serve=$build/tests/e2e/firmware/firmware_serve
ask=$build/tests/e2e/firmware/bootp_ask
if [ ! -x "$serve" ] || [ ! -x "$ask" ]; then
    cmake --build "$build" --target firmware_serve bootp_ask
fi
for tool in tftp in.tftpd nft; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/bootstrap.sh)" >&2; exit 1; }
done
exec "$root/scripts/lab.sh" run --no-devsim -- "$here/firmware_lab.sh" "$serve" "$ask" "$@"
