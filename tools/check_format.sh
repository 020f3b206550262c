#!/usr/bin/env bash
# Checks that every C++ file of the game, its tests and its benchmarks is laid out as
# .clang-format says; prints what clang-format would change and fails when anything would.
#
#   tools/check_format.sh          check
#   tools/check_format.sh --fix    rewrite the files that differ
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

mode=(--dry-run -Werror)
case $# in
0) ;;
1)
    [[ $1 == --fix ]] || { echo "usage: $0 [--fix]" >&2; exit 2; }
    mode=(-i)
    ;;
*)
    echo "usage: $0 [--fix]" >&2
    exit 2
    ;;
esac

if ! command -v clang-format >/dev/null; then
    echo "clang-format is not installed (tools/setup.sh test installs it)" >&2
    exit 1
fi

mapfile -d '' files < <(find src tests bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
clang-format "${mode[@]}" "${files[@]}"
