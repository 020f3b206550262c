#!/usr/bin/env bash
# The layer check against a table of includes: each refused one alone in a file above the
# wings fails the check and is named in its report; each allowed one passes.
set -euo pipefail

check="$(dirname "${BASH_SOURCE[0]}")/../../tools/check_layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

refused=(
    '#include <QString>'
    '#include <QtCore/QString>'
    '#  include <QWidget>'
    '#include <qt6/QtGui/QImage>'
    '#include <X11/Xlib.h>'
    '#include <X11/extensions/shape.h>'
    '#include <xcb/xcb.h>'
    '#include <wayland-client.h>'
    '#include <gtk/gtk.h>'
    '#include <glib.h>'
    '#include <windows.h>'
    '#include <Windows.h>'
    '#include <wingdi.h>'
    '#include <dinput.h>'
    '#include "qt_x11/x11.h"'
    '#include "win32/win32_window.h"'
)
allowed=(
    '#include <queue>'
    '#include <string>'
    '#include "platform/dinput.h"'
    '#include "dinput.h"'
    '#include "platform/window_system.h"'
    '// #include <QString> is only a comment'
)

failures=0
n=0
for line in "${refused[@]}"; do
    n=$((n + 1))
    mkdir -p "$work/r$n"
    printf '%s\n' "$line" > "$work/r$n/file.cpp"
    if report=$(bash "$check" "$work/r$n" 2>&1); then
        echo "not refused: $line" >&2
        failures=$((failures + 1))
    elif [[ $report != *"file.cpp:1:"* ]]; then
        echo "refused without naming the file and line: $line" >&2
        failures=$((failures + 1))
    fi
done
for line in "${allowed[@]}"; do
    n=$((n + 1))
    mkdir -p "$work/a$n"
    printf '%s\n' "$line" > "$work/a$n/file.h"
    if ! report=$(bash "$check" "$work/a$n" 2>&1); then
        echo "refused but allowed: $line: $report" >&2
        failures=$((failures + 1))
    fi
done
# The operating system's own files may include the system's headers.
mkdir -p "$work/os"
printf '#include <windows.h>\n' > "$work/os/os_win32.cpp"
bash "$check" "$work/os" || { echo "os_win32.cpp refused" >&2; failures=$((failures + 1)); }

exit $((failures > 0))
