#!/usr/bin/env bash
# Installs what is missing, cross-builds the Windows program (the windows preset, in
# build/windows) and packs it with its read-me into kurovane-VERSION-windows-x86_64.zip there.
# The last line printed is the path of the built kurovane.exe.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [[ $# -ne 0 ]]; then
    echo "usage: $0" >&2
    exit 2
fi

bash tools/setup.sh windows
cmake --preset windows
cmake --build --preset windows --target kurovane_zip

version=$(sed -n 's/^project(kurovane VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
zip=build/windows/kurovane-$version-windows-x86_64.zip
exe=build/windows/src/kurovane.exe
if [[ -z $version || ! -f $zip || ! -f $exe ]]; then
    echo "build-windows: the build did not make $zip and $exe" >&2
    exit 1
fi
echo "build-windows: packed $(readlink -f "$zip")"
readlink -f "$exe"
