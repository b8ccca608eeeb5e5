#!/usr/bin/env bash
# Set-up, build and test script of Cantivo.
#   ./cantivo.sh test            install what is missing, build, run all tests
#   ./cantivo.sh test --asan     the same in an AddressSanitizer + UBSan build
#   ./cantivo.sh test --tsan     the same in a ThreadSanitizer build
#   ./cantivo.sh build           install what is missing and build
#   ./cantivo.sh bench [filter]  build and run the benchmarks
set -euo pipefail

cd "$(dirname "$0")"
root=$(pwd)

packages=(cmake g++ make ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          zlib1g-dev)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    command -v python3 >/dev/null 2>&1 || missing+=(python3)
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        $sudo apt-get update -q
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
    fi
    # Optional: the cross-check against the outside music theory library
    # needs node and the pinned npm package; its test skips without them, so
    # nothing here may fail the build.
    local node_missing=()
    command -v node >/dev/null 2>&1 || node_missing+=(nodejs)
    command -v npm >/dev/null 2>&1 || node_missing+=(npm)
    if [ ${#node_missing[@]} -gt 0 ]; then
        echo "Installing: ${node_missing[*]}"
        local sudo_node=""
        [ "$(id -u)" -ne 0 ] && sudo_node="sudo"
        { $sudo_node apt-get update -q &&
            DEBIAN_FRONTEND=noninteractive $sudo_node apt-get install -y -q "${node_missing[@]}"; } ||
            echo "Warning: could not install ${node_missing[*]}; the tonal cross-check will be skipped" >&2
    fi
    if [ ! -d tests/tools/tonal/node_modules ] && command -v npm >/dev/null 2>&1; then
        npm ci --prefix tests/tools/tonal --no-audit --no-fund ||
            echo "Warning: npm ci in tests/tools/tonal failed; the tonal cross-check will be skipped" >&2
    fi
}

jobs=$(nproc 2>/dev/null || echo 2)

configure_and_build() {
    local dir=$1; shift
    local gen=()
    command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$dir" "${gen[@]}" "$@"
    else
        cmake "$dir" "$@" >/dev/null
    fi
    cmake --build "$dir" -j "$jobs"
}

mode=${1:-test}
shift || true
flavour=""
for a in "$@"; do
    case "$a" in
        --asan) flavour=asan ;;
        --tsan) flavour=tsan ;;
    esac
done

build_dir=build
cmake_args=(-DCMAKE_BUILD_TYPE=Release -DCANTIVO_SANITIZE=)
case "$flavour" in
    asan) build_dir=build-asan; cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCANTIVO_SANITIZE=address -DCANTIVO_BUILD_BENCH=OFF) ;;
    tsan) build_dir=build-tsan; cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCANTIVO_SANITIZE=thread -DCANTIVO_BUILD_BENCH=OFF) ;;
esac

case "$mode" in
    test)
        install_missing
        configure_and_build "$build_dir" "${cmake_args[@]}"
        export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
        export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
        export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
        ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 300
        ;;
    build)
        install_missing
        configure_and_build "$build_dir" "${cmake_args[@]}"
        ;;
    bench)
        install_missing
        configure_and_build build -DCMAKE_BUILD_TYPE=Release
        filter=${1:-.}
        for b in build/bench/*Bench; do
            "$b" --benchmark_filter="$filter"
        done
        ;;
    *)
        echo "usage: $0 test [--asan|--tsan] | build | bench [filter]" >&2
        exit 2
        ;;
esac
