#!/usr/bin/env bash
# Runs a Windows program under Wine in a Wine prefix of its own, on an X server of its own, and
# ends with the program's exit status; its standard input, output and error are the caller's.
# The Windows build's tests run through it (the CMake cross-compiling emulator), and so do the
# end-to-end tests of Windows programs, on their own X server.
#
#   tools/wine-run.sh [--state DIR] [--display :N] [--appdata DIR] [--dpi N] [--] PROGRAM.exe [ARGS...]
#   tools/wine-run.sh [--state DIR] --prepare
#   tools/wine-run.sh --join PREFIX --display :N [--] PROGRAM.exe [ARGUMENTS...]
#
#   --state DIR    where the prepared prefix is kept between runs (default: build/windows/wine)
#   --display :N   run on that X server rather than on a new Xvfb (-nolisten tcp, -displayfd)
#   --prepare      only prepare the prefix, if it is not prepared yet: a caller with a deadline
#                  for the program's start does this first
#   --appdata DIR  the Windows user's roaming application data folder (%APPDATA%) is DIR, an
#                  existing folder of the caller's, which keeps what the program saved there
#                  once the run's prefix is gone
#   --dpi N        the Windows screen's dots per inch (LogPixels) is N, a whole number from 96
#                  to 480, for this run alone (otherwise 96)
#   --join PREFIX  run beside the programs of another run, in its prefix and with its Wine
#                  server, as a second program of the same Windows session: the run that made
#                  the prefix keeps it and cleans it up, this one only ends its own program
#
# The exit status is the program's, or 125 when the runner could not run it.
# The first run (and the first after Wine or this script changed) prepares a prefix: wineboot,
# the X11 driver's Managed=N (Wine's windows are override-redirect: without a window manager,
# hiding a window otherwise waits two seconds for one), and "MS UI Gothic", the head of Wine's
# font links for Japanese, replaced by IPAPGothic (without it Japanese texts are empty boxes).
# Each run then works in a copy of it made of hard links, with the files that Wine rewrites
# copied whole, so that parallel runs share nothing that one of them writes. Runs wait for
# each other only while the prefix is prepared or copied.
set -uo pipefail

readonly self=$(readlink -f "${BASH_SOURCE[0]}")
repo=$(dirname "$self")/..
repo=$(readlink -f "$repo")

usage() {
    echo "usage: $0 [--state DIR] [--display :N] [--appdata DIR] [--dpi N] [--] PROGRAM.exe [ARGS...]" >&2
    echo "       $0 [--state DIR] --prepare" >&2
    echo "       $0 --join PREFIX --display :N [--] PROGRAM.exe [ARGS...]" >&2
    exit 2
}

state=$repo/build/windows/wine
display=
prepare_only=
join=
appdata=
dpi=
while [[ $# -gt 0 ]]; do
    case $1 in
    --state)
        [[ $# -ge 2 ]] || usage
        state=$2
        shift 2
        ;;
    --display)
        [[ $# -ge 2 && $2 =~ ^:[0-9]+(\.[0-9]+)?$ ]] || usage
        display=$2
        shift 2
        ;;
    --prepare)
        prepare_only=1
        shift
        ;;
    --join)
        [[ $# -ge 2 ]] || usage
        join=$2
        shift 2
        ;;
    --appdata)
        [[ $# -ge 2 && -d $2 ]] || usage
        appdata=$(readlink -f "$2")
        shift 2
        ;;
    --dpi)
        # Leading zeros would make bash read the number as octal.
        [[ $# -ge 2 && $2 =~ ^[1-9][0-9]{1,2}$ ]] && (($2 >= 96 && $2 <= 480)) || usage
        dpi=$2
        shift 2
        ;;
    --)
        shift
        break
        ;;
    -*) usage ;;
    *) break ;;
    esac
done
if [[ -n $prepare_only ]]; then
    [[ $# -eq 0 && -z $display && -z $join && -z $dpi ]] || usage
else
    [[ $# -ge 1 ]] || usage
fi
[[ -z $join || -n $display ]] || usage
[[ -z $join || -z $appdata ]] || usage
# A joined run shares the screen of the run that made the prefix.
[[ -z $join || -z $dpi ]] || usage

fail() {
    echo "wine-run: $*" >&2
    declare -F cleanup >/dev/null && cleanup
    exit 125
}

for tool in wine wineserver wineboot flock Xvfb; do
    command -v "$tool" >/dev/null 2>&1 ||
        fail "$tool is not installed (tools/setup.sh test installs what the tests need)"
done

# Nothing of the caller's Wine set-up applies: the prefix, the server and the loader are ours.
unset WINESERVER WINELOADER WINEDLLPATH WINEPREFIX
export WINEDEBUG=-all
# No Mono or Gecko download dialog; no menu entries or file associations written into the
# caller's home by wineboot.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64

if [[ -n $join ]]; then
    # Another run's prefix, whose server runs: nothing here is this run's to copy or to clean.
    [[ -f $join/system.reg && -n $(grep -lzxF "WINEPREFIX=$(readlink -f "$join")" \
        /proc/[0-9]*/environ 2>/dev/null) ]] || fail "no run of Wine in $join to join"
    WINEPREFIX=$(readlink -f "$join") DISPLAY=$display wine "$@" <&0 &
    child=$!
    trap 'kill "$child" 2>/dev/null; exit 129' HUP
    trap 'kill "$child" 2>/dev/null; exit 130' INT
    trap 'kill "$child" 2>/dev/null; exit 143' TERM
    wait "$child"
    exit $?
fi

mkdir -p "$state/runs" || fail "cannot make $state/runs"
state=$(readlink -f "$state")
template=$state/prefix
lock=$state/lock

xvfb_pid=
xvfb_display=
# Starts an Xvfb of this run's own: $1 is a file for its display number, which Xvfb writes
# once it takes connections.
start_xvfb() {
    : >"$1"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$1" 9>&- </dev/null >/dev/null 2>&1 &
    xvfb_pid=$!
    local tries number
    for ((tries = 0; tries < 1500; ++tries)); do
        number=$(<"$1")
        if [[ $number =~ ^[0-9]+$ ]]; then
            xvfb_display=:$number
            return 0
        fi
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.01
    done
    stop_xvfb
    return 1
}
stop_xvfb() {
    if [[ -n $xvfb_pid ]]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    xvfb_pid=
    xvfb_display=
}

# What the prepared prefix depends on: Wine's version and its wine.inf (a newer one makes Wine
# update a prefix at start), and the settings above.
wine_inf=/usr/share/wine/wine.inf
key="$(wine --version 2>/dev/null) $(stat -c %Y "$wine_inf" 2>/dev/null) $(sha256sum <"$self")"

prepare_template() {
    local work=$state/prefix.new
    [[ -d $work ]] && stop_wine "$work" # a preparation that was killed
    rm -rf "$work" "$template"
    mkdir -p "$work"
    # On an X server of its own, also for a run on the caller's: wineboot may show a window.
    start_xvfb "$state/prepare-display" || {
        echo "wine-run: Xvfb did not start" >&2
        return 1
    }
    (
        export WINEPREFIX=$work DISPLAY=$xvfb_display
        wineserver -p </dev/null >/dev/null 2>&1 &&
            wineboot -i </dev/null >/dev/null 2>&1 &&
            wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
                </dev/null >/dev/null 2>&1 &&
            wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "MS UI Gothic" \
                /t REG_SZ /d IPAPGothic /f </dev/null >/dev/null 2>&1
        prepared=$?
        # The server writes the registry out as it ends.
        wineserver -k </dev/null >/dev/null 2>&1
        wineserver -w </dev/null >/dev/null 2>&1
        exit $prepared
    ) 9>&- # nothing that outlives the preparation may hold the lock
    local status=$?
    stop_xvfb
    if [[ $status -ne 0 ]] || ! grep -q '^"Managed"="N"' "$work/user.reg" ||
        ! grep -q '^"MS UI Gothic"="IPAPGothic"' "$work/user.reg"; then
        echo "wine-run: preparing the Wine prefix failed" >&2
        rm -rf "$work"
        return 1
    fi
    printf '%s\n' "$key" >"$work/.kurovane-key"
    mv "$work" "$template"
}

run=
# Ends every process of a run's prefix ($1) at once: the server, the program and Wine's
# helpers, which start sessions of their own, so that no process group holds them. The prefix
# is thrown away, so none of them has anything to save (wineserver -k spends half a second
# writing out the registry). Each has WINEPREFIX in its environment; this shell does not
# export it. Then the server's socket folder goes, named by the prefix's device and inode.
stop_wine() {
    local round pids socket
    socket=$(printf 'server-%x-%x' "0x$(stat -c %D "$1")" "$(stat -c %i "$1")") || socket=
    for ((round = 0; round < 200; ++round)); do
        pids=$(grep -lzxF "WINEPREFIX=$1" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3)
        [[ -z $pids ]] && break
        # shellcheck disable=SC2086
        kill -KILL $pids 2>/dev/null
        sleep 0.01
    done
    [[ -n $socket ]] && rm -rf /tmp/wine-*/"$socket" "/tmp/.wine-$(id -u)/$socket"
}
cleanup() {
    [[ -n $run ]] && stop_wine "$run"
    stop_xvfb
    [[ -n $run ]] && rm -rf "$run"
}

child=
on_signal() {
    [[ -n $child ]] && kill "$child" 2>/dev/null
    cleanup
    exit $((128 + $1))
}
trap 'on_signal 1' HUP
trap 'on_signal 2' INT
trap 'on_signal 15' TERM

{
    flock 9 || fail "cannot lock $lock"
    if [[ ! -f $template/.kurovane-key ]] || [[ $(<"$template/.kurovane-key") != "$key" ]]; then
        prepare_template || exit 125
    fi
    [[ -n $prepare_only ]] && exit 0
    # Copies left by runs that were killed outright, and whatever still runs in them.
    for old in "$state"/runs/*; do
        [[ -f $old/owner ]] || continue
        if ! kill -0 "$(<"$old/owner")" 2>/dev/null; then
            stop_wine "$old"
            rm -rf "$old"
        fi
    done
    run=$(mktemp -d "$state/runs/XXXXXX") || fail "cannot make a folder in $state/runs"
    echo $$ >"$run/owner"
    cp -al "$template/." "$run/" || fail "cannot copy the prefix"
    # The registry is saved by renaming a new file over it, but the profile files are written in
    # place: those are real copies.
    for f in "$run"/*.reg "$run"/drive_c/windows/*.ini; do
        [[ -f $f ]] && cp --remove-destination "$template/${f#"$run"/}" "$f"
    done
} 9>"$lock"

if [[ -n $dpi ]]; then
    # Wine reads the screen's dots per inch as it starts, from the user's "Control Panel\Desktop"
    # key. Written into this run's user.reg before its server starts: a reg add would cost a Wine
    # start and a server's save. The file must be this run's own copy, never the prepared one.
    reg=$run/user.reg
    [[ -f $reg && $(stat -c %h "$reg") -eq 1 ]] || fail "$reg is not a copy of this run's own"
    value=$(printf '"LogPixels"=dword:%08x' "$dpi")
    awk -v value="$value" '
        /^"LogPixels"=/ && desktop { next }
        { print }
        /^\[/ { desktop = ($0 ~ /^\[Control Panel\\\\Desktop\] /) }
        desktop && /^#time=/ { print value; done = 1 }
        END { exit !done }
    ' "$reg" >"$reg.new" && mv "$reg.new" "$reg" || fail "cannot set the dpi in $reg"
fi

if [[ -n $appdata ]]; then
    # Wine takes %APPDATA% from the prefix, whatever the environment says: the prefix's folder
    # becomes a link to the caller's, which starts with what the prefix's held.
    roaming=$run/drive_c/users/$(id -un)/AppData/Roaming
    [[ -d $roaming ]] || fail "the prefix has no $roaming"
    cp -a "$roaming/." "$appdata/" && rm -rf "$roaming" && ln -s "$appdata" "$roaming" ||
        fail "cannot make $roaming a link to $appdata"
fi

if [[ -z $display ]]; then
    start_xvfb "$run/display" || fail "Xvfb did not start"
    display=$xvfb_display
fi
# The server and Wine's helper processes start with their output to /dev/null: started by the
# program, they would hold the caller's output open.
WINEPREFIX=$run DISPLAY=$display wineserver -p </dev/null >/dev/null 2>&1 &&
    WINEPREFIX=$run DISPLAY=$display wine cmd /c exit </dev/null >/dev/null 2>&1

WINEPREFIX=$run DISPLAY=$display wine "$@" <&0 &
child=$!
wait "$child"
status=$?
child=
cleanup
exit "$status"
