#!/usr/bin/env bash
# Builds the dev preset and runs the benchmarks one after the other, each on private X servers
# of its own. They print their figures; nothing is asserted.
#
#   bench/run.sh                  all four, with their default sizes
#   bench/run.sh NAME [ARGS...]   one of them (startup_memory, cpu_share, cursor_latency,
#                                 tick_frames), with its own arguments:
#       startup_memory [REPEATS [PLAY_SECONDS]]
#       cpu_share      [SECONDS [RUNS]]       (needs xpenguins, the reference program)
#       cursor_latency [MOVES [SEED]]
#       tick_frames    [SECONDS [RUNS]]       (the Linux build, and the Windows build under Wine,
#                                             then the least its tick's window work costs there)
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

readonly NAMES=(startup_memory cpu_share cursor_latency tick_frames)

usage() {
    echo "usage: $0 [startup_memory|cpu_share|cursor_latency|tick_frames [ARGS...]]" >&2
    exit 2
}

selected=("${NAMES[@]}")
args=()
if [[ $# -gt 0 ]]; then
    known=0
    for name in "${NAMES[@]}"; do
        [[ $1 == "$name" ]] && known=1
    done
    [[ $known -eq 1 ]] || usage
    selected=("$1")
    shift
    args=("$@")
fi

bash tools/setup.sh test
for name in "${selected[@]}"; do
    if [[ $name == cpu_share ]] && ! command -v xpenguins >/dev/null; then
        echo "cpu_share compares the game with xpenguins, which is not installed" \
            "(apt-get install xpenguins)" >&2
        exit 1
    fi
done

cmake --preset dev >/dev/null
targets=()
for name in "${selected[@]}"; do
    targets+=("bench_$name")
done
cmake --build --preset dev --target "${targets[@]}"
for name in "${selected[@]}"; do
    if [[ $name == tick_frames ]]; then
        # kurovane.exe, which it runs under Wine beside the Linux game, and the least a tick
        # of the Windows build costs there.
        cmake --preset windows >/dev/null
        cmake --build --preset windows --target kurovane bench_tick_floor
    fi
done

# The benchmarks start their own X servers; the caller's session must not reach them.
for name in "${selected[@]}"; do
    echo "== $name"
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "build/dev/bench/bench_$name" "${args[@]}"
    if [[ $name == tick_frames ]]; then
        echo "== tick_floor (the same window work alone, under Wine)"
        env -u DISPLAY -u WAYLAND_DISPLAY tools/wine-run.sh build/windows/bench/bench_tick_floor.exe
    fi
done
