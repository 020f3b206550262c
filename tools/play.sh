#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it on the current display.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [[ $# -ne 0 ]]; then
    echo "usage: $0   (the game takes no arguments)" >&2
    exit 2
fi

# Checked first so that a session without a display fails at once instead of after a build.
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
    echo "play: no display: neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
    echo "play: start it from a terminal in a graphical session (or set DISPLAY)." >&2
    exit 1
fi
if [[ -z ${DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} ]]; then
    # The game runs on X11, which a Wayland session offers through XWayland and DISPLAY.
    echo "play: warning: WAYLAND_DISPLAY is set but DISPLAY is not; the game needs XWayland." >&2
fi

bash tools/setup.sh play
cmake --preset dev
cmake --build --preset dev --target kurovane
exec build/dev/src/kurovane
