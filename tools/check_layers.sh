#!/usr/bin/env bash
# Checks that only the window systems' wings speak to a window system: no file of the forms
# runtime (src/platform), the toolkit, the input, the shell, the game or main() includes a
# header of Qt, X11, xcb, Wayland, GTK, Win32 or DirectX, nor one of a wing. The operating
# system's own files beneath the platform (os_posix.cpp, os_win32.cpp) are the exception.
#
#   tools/check_layers.sh          check the source tree
#   tools/check_layers.sh DIR...   check these folders instead (the check's own test)
#
# Prints every include it refuses, as file:line: text, and fails when there is one.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [[ $# -gt 0 ]]; then
    folders=("$@")
else
    folders=(src/platform src/toolkit src/input src/shell src/game src/app/main.cpp)
fi

# Any spelling of the include, with spaces after '#'; the system's headers in angle brackets,
# Windows' in any case as its compilers take them, and the wings' own in quotes.
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*'
systems="${include}<(Q[A-Za-z0-9_]*(/|>)|qt6?/|X11/|xcb/|wayland-|gtk/|gdk/|glib)"
wings="${include}\"(qt_x11|win32)/"
windows="${include}<([a-z0-9_]*/)?(windows|windowsx|winuser|wingdi|winbase|commctrl|shellapi|shlobj|objbase|dinput|ddraw|d3d[0-9a-z]*)\.h>"

mapfile -d '' files < <(find "${folders[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) \
    ! -name 'os_posix.cpp' ! -name 'os_win32.cpp' -print0 | sort -z)
refused=""
if [[ ${#files[@]} -gt 0 ]]; then
    refused=$({
        grep -HnE -e "$systems" -e "$wings" "${files[@]}" || true
        grep -HniE -e "$windows" "${files[@]}" || true
    } | sort -u)
fi

if [[ -n $refused ]]; then
    echo "These files are above the window system and include one of its headers:" >&2
    printf '%s\n' "$refused" >&2
    exit 1
fi
