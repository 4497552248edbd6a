#!/usr/bin/env bash
# The tree as the project keeps it, so that the test command keeps it so:
#   style.sh format SOURCE_DIR   every C++ file as clang-format 14 and .clang-format lay it out
#   style.sh shell SOURCE_DIR    every script of scripts/, bench/, tests/ and docs/ without an
#                                error or warning from ShellCheck (the scripts' idioms that
#                                draw only style notes, such as A && B || C on tests, stay)
# scripts/bootstrap.sh installs both tools.
set -uo pipefail

[ $# -eq 2 ] || { echo "usage: style.sh format|shell SOURCE_DIR" >&2; exit 2; }
cd "$2" || exit 2

case $1 in
format)
    # The version matters: another release lays the same code out differently.
    tool=$(command -v clang-format-14 || command -v clang-format) ||
        { echo "FAIL: no clang-format (run scripts/bootstrap.sh)"; exit 1; }
    "$tool" --version | grep -q ' version 14\.' ||
        { echo "FAIL: $tool is not clang-format 14: $("$tool" --version)"; exit 1; }
    mapfile -d '' files < <(find src tests tools fuzz bench -type f \
        \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
    [ ${#files[@]} -gt 0 ] || { echo "FAIL: no C++ files found"; exit 1; }
    "$tool" --dry-run -Werror "${files[@]}" || exit 1
    echo "format: ${#files[@]} files as clang-format lays them out"
    ;;
shell)
    command -v shellcheck >/dev/null || { echo "FAIL: no shellcheck (run scripts/bootstrap.sh)"; exit 1; }
    files=()
    while IFS= read -r -d '' file; do
        case $file in
        *.sh) files+=("$file") ;;
        *) head -n 1 "$file" | grep -qE '^#!.*\b(ba|da)?sh\b' && files+=("$file") ;;
        esac
    done < <(find scripts bench tests docs -type f -print0 | sort -z)
    [ ${#files[@]} -gt 0 ] || { echo "FAIL: no scripts found"; exit 1; }
    shellcheck --severity=warning --external-sources "${files[@]}" || exit 1
    echo "shell: ${#files[@]} scripts clean under shellcheck"
    ;;
*)
    echo "usage: style.sh format|shell SOURCE_DIR" >&2
    exit 2
    ;;
esac
