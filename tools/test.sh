#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs every test: the
# Linux build's, then the Windows build's under Wine (the windows preset). The Linux end-to-end
# tests run programs of the Windows build under Wine too, so both are built first.
#
#   tools/test.sh          the dev preset
#   tools/test.sh --asan   the same tests under AddressSanitizer and UndefinedBehaviorSanitizer
#   tools/test.sh --tsan   the same tests under ThreadSanitizer
#
# The exit status is the first failing ctest's, 0 when both pass.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

preset=dev
case $# in
0) ;;
1)
    if [[ $1 == --asan ]]; then
        preset=asan
    elif [[ $1 == --tsan ]]; then
        preset=tsan
    else
        echo "usage: $0 [--asan|--tsan]" >&2
        exit 2
    fi
    ;;
*)
    echo "usage: $0 [--asan|--tsan]" >&2
    exit 2
    ;;
esac

bash tools/setup.sh test
cmake --preset "$preset"
cmake --build --preset "$preset"
cmake --preset windows
cmake --build --preset windows

jobs=$(nproc 2>/dev/null || echo 2)
# The two long runs (the input storm, the soak) take ten and five minutes side by side on a
# machine with cores to spare; on a small one everything else queues behind them, so they are
# sized down there unless the caller sized them.
if [[ $jobs -le 2 ]]; then
    export KUROVANE_STORM_SECONDS=${KUROVANE_STORM_SECONDS:-300}
    export KUROVANE_SOAK_SEALS=${KUROVANE_SOAK_SEALS:-1000}
fi
# The tests start their own X server; a display or platform choice of the caller's session
# must not reach them.
run_ctest() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        ctest --preset "$1" --output-on-failure -j "$jobs"
}
status=0
run_ctest "$preset" || status=$?
windows_status=0
run_ctest windows || windows_status=$?
if [[ $status -eq 0 ]]; then
    status=$windows_status
fi
exit "$status"
