#!/usr/bin/env bash
# Installs the Debian packages that Kurovane needs and that are not installed yet.
#
#   tools/setup.sh play      what building and running the game needs
#   tools/setup.sh windows   what building the Windows program needs (tools/build-windows.sh)
#   tools/setup.sh deb       what building the Debian package needs (tools/package-deb.sh)
#   tools/setup.sh test      all of that, plus what running every test needs
#
# Running it again when everything is there changes nothing. As root it installs with apt-get,
# with sudo when that works without a password, and otherwise it prints the packages and the
# command to install them and fails.
set -euo pipefail

# The dev preset configures the tests and benchmarks too, so their libraries are build
# dependencies even for the play command; the fonts are there for the Japanese texts and for
# the Times New Roman face of the about box, which Liberation Serif stands in for.
readonly BUILD_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libgl-dev
    libx11-dev libxext-dev libxfixes-dev libxi-dev libxtst-dev libxres-dev libxrandr-dev
    libxcb1-dev libxcb-shape0-dev libglib2.0-dev
    libgtest-dev libbenchmark-dev
    libwayland-dev wayland-protocols plasma-wayland-protocols libpng-dev
)
readonly RUN_PACKAGES=(fonts-ipafont-gothic fonts-ipafont-mincho fonts-liberation2)
# The Debian package is built with debhelper (dpkg-dev comes with build-essential) and checked
# with lintian, by its test too.
readonly DEB_PACKAGES=(debhelper lintian)
# The end-to-end tests start their own X server, optionally under a window manager, and use the
# X utilities to look at it; the install test checks the desktop entry and the AppStream
# metainfo with the freedesktop validators, and a test checks the layout of the code with
# clang-format. The desktop tests run the game under the window managers and compositing
# managers people use (xfwm4, metacity and mutter on a D-Bus session bus of their own, xfwm4
# reading its settings through xfconf), beside an xterm as the user's
# window, and under two screen lockers. The Wayland tests start weston, sway (with swaybg for its
# background, grim for its pictures, xhost to let the tests into its Xwayland), mutter and KWin
# headless, the last two in a D-Bus session of their own.
readonly TEST_PACKAGES=(
    xvfb x11-utils xdotool desktop-file-utils appstream clang-format
    openbox fluxbox icewm xfwm4 xfconf fvwm metacity mutter dbus-daemon
    picom xcompmgr xterm i3lock xsecurelock
    xwayland weston sway swaybg grim x11-xserver-utils kwin-wayland
)

# The Windows program is cross-built with mingw-w64 (GoogleTest from its sources for its tests,
# Python for the icon), and its tests run under Wine (about 1 GB) on Xvfb, with a Japanese face
# for Wine's Japanese texts.
readonly WINDOWS_BUILD_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-posix googletest python3)
readonly WINDOWS_TEST_PACKAGES=(wine wine64 xvfb fonts-ipafont-gothic)

usage() {
    echo "usage: $0 play|windows|deb|test" >&2
    exit 2
}

[[ $# -eq 1 ]] || usage
case $1 in
play) listed=("${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}") ;;
windows) listed=("${WINDOWS_BUILD_PACKAGES[@]}") ;;
deb) listed=("${BUILD_PACKAGES[@]}" "${DEB_PACKAGES[@]}") ;;
test)
    listed=("${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${DEB_PACKAGES[@]}"
        "${WINDOWS_BUILD_PACKAGES[@]}" "${WINDOWS_TEST_PACKAGES[@]}")
    ;;
*) usage ;;
esac
# Some packages are on more than one list.
wanted=()
for pkg in "${listed[@]}"; do
    [[ " ${wanted[*]} " == *" $pkg "* ]] || wanted+=("$pkg")
done

# Only for testing this script: KUROVANE_SETUP_PRETEND_MISSING names packages of the lists above
# to treat as missing. It never installs anything: the commands are printed instead of run, so
# the variable cannot make this script do more than it does without it.
pretend=()
if [[ -n ${KUROVANE_SETUP_PRETEND_MISSING:-} ]]; then
    read -r -a pretend <<<"$KUROVANE_SETUP_PRETEND_MISSING"
    for name in "${pretend[@]}"; do
        known=0
        for pkg in "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" \
            "${DEB_PACKAGES[@]}" "${WINDOWS_BUILD_PACKAGES[@]}" "${WINDOWS_TEST_PACKAGES[@]}"; do
            [[ $name == "$pkg" ]] && known=1
        done
        if [[ $known -eq 0 ]]; then
            echo "setup: KUROVANE_SETUP_PRETEND_MISSING: '$name' is not one of our packages" >&2
            exit 2
        fi
    done
fi

if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "setup: dpkg-query not found; this set-up is for Debian 12 (bookworm)." >&2
    echo "setup: the game needs these Debian packages: ${wanted[*]}" >&2
    exit 1
fi

is_installed() {
    local name
    for name in "${pretend[@]}"; do
        [[ $name == "$1" ]] && return 1
    done
    # A removed package whose configuration files remain reports "config-files", not
    # "installed", so comparing the status is the real test.
    [[ $(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null) == installed ]]
}

missing=()
for pkg in "${wanted[@]}"; do
    is_installed "$pkg" || missing+=("$pkg")
done

if [[ ${#missing[@]} -eq 0 ]]; then
    echo "setup: all packages for '$1' are installed."
    exit 0
fi

echo "setup: missing Debian packages: ${missing[*]}"

as_root=()
if [[ $(id -u) -ne 0 ]]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        as_root=(sudo)
    else
        echo "setup: cannot install them: not root, and sudo does not work without a password." >&2
        echo "setup: install them as root with:" >&2
        echo "  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y" \
            "--no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
fi

run() {
    if [[ ${#pretend[@]} -gt 0 ]]; then
        echo "setup: would run: $*"
        return 0
    fi
    "$@"
}

apt_update() {
    run "${as_root[@]}" apt-get update
}

apt_install() {
    run "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${missing[@]}"
}

# The package lists are fetched only when there are none yet or when the install fails with
# the ones there (stale lists name versions the mirror no longer has).
if ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
    apt_update
fi
if ! apt_install; then
    echo "setup: install failed; refreshing the package lists and trying again."
    apt_update
    if ! apt_install; then
        echo "setup: could not install: ${missing[*]}" >&2
        exit 1
    fi
fi

if [[ ${#pretend[@]} -gt 0 ]]; then
    exit 0
fi

still_missing=()
for pkg in "${missing[@]}"; do
    is_installed "$pkg" || still_missing+=("$pkg")
done
if [[ ${#still_missing[@]} -gt 0 ]]; then
    echo "setup: still not installed after apt-get: ${still_missing[*]}" >&2
    exit 1
fi
echo "setup: installed ${missing[*]}."
