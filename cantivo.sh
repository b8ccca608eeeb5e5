#!/usr/bin/env bash
# Set-up, build and test script of Cantivo.
#   ./cantivo.sh test            install what is missing, build with AddressSanitizer
#                                and UBSan, run all tests (what CI runs)
#   ./cantivo.sh test --release  the same in the plain Release build
#   ./cantivo.sh test --tsan     the same in a ThreadSanitizer build
#   ./cantivo.sh build           install what is missing and build (Release)
#   ./cantivo.sh run [options]   build the plug-in bundle and the test host (Release),
#                                install the bundle into ~/.vst3 and run the test host on
#                                the installed bundle: by default the main job (Generate
#                                Melody pressed in the editor, open in an X11 window,
#                                the melody played and written to ~/Cantivo-melody.mid,
#                                a screenshot to ~/Cantivo-melody.png); options go to
#                                cantivo-testhost instead of the default run
#   ./cantivo.sh bench [filter]  build and run the benchmarks (Release)
#   ./cantivo.sh fuzz [target] [seconds]
#                                build the fuzz targets with clang and run one target, or
#                                every target one after the other, for 60 seconds each
#                                (FUZZ_JOBS=N runs N targets at once)
set -euo pipefail

cd "$(dirname "$0")"
root=$(pwd)

# What building the bundle and the test host, and running them, need.
packages=(cmake g++ make ninja-build pkg-config lld zlib1g-dev
          librsvg2-dev libfreetype-dev fonts-roboto-unhinted fonts-symbola
          python3-fonttools fonts-leckerli-one
          libx11-dev libxext-dev libxcursor-dev libxfixes-dev libxrandr-dev xvfb
          libsndfile1-dev libstb-dev libresample1-dev libfluidsynth-dev libcurl4-openssl-dev)
# What the tests and benchmarks add: their libraries and the outside
# programs and data they check our files with.
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev libxtst-dev libsamplerate0-dev
               python3-mido python3-freetype abcmidi timgm6mb-soundfont librsvg2-bin fontconfig
               xdotool x11-apps sox libsox-fmt-mp3 sndfile-programs fluidsynth
               fluid-soundfont-gm libxml2-utils musescore3)
# Only the fuzz mode needs clang and its runtime libraries (libFuzzer).
fuzz_packages=(clang-14 libclang-rt-14-dev)

# A package counts as present once dpkg has unpacked it: its files are on
# disk, even while its triggers or configuration are still pending.
package_present() {
    dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null |
        grep -Eq '^[a-z]+ ok (installed|unpacked|half-configured|triggers-awaited|triggers-pending)$'
}

# apt-get that waits (at most 10 minutes, saying so) while another install
# holds the package lock, instead of failing at once.
apt_get() {
    local sudo="" err rc waited=0
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    err=$(mktemp)
    while :; do
        rc=0
        DEBIAN_FRONTEND=noninteractive $sudo apt-get "$@" 2>"$err" || rc=$?
        if [ $rc -ne 0 ] && [ $waited -lt 600 ] && grep -q "Could not get lock" "$err"; then
            [ $waited -eq 0 ] &&
                echo "Waiting for another install to release the package lock (at most 10 minutes): $(grep -m1 -o 'held by process.*' "$err" || echo 'held')"
            sleep 5
            waited=$((waited + 5))
            continue
        fi
        cat "$err" >&2
        rm -f "$err"
        [ $waited -eq 0 ] || echo "The package lock was released after about $waited s"
        return $rc
    done
}

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        package_present "$p" || missing+=("$p")
    done
    command -v python3 >/dev/null 2>&1 || missing+=(python3)
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        apt_get update -q
        apt_get install -y -q "${missing[@]}"
    fi
}

# Only the tests need these.
install_test_tools() {
    # Optional: the cross-check against the outside music theory library
    # needs node and the pinned npm package; its test skips without them, so
    # nothing here may fail the build.
    local node_missing=()
    command -v node >/dev/null 2>&1 || node_missing+=(nodejs)
    command -v npm >/dev/null 2>&1 || node_missing+=(npm)
    if [ ${#node_missing[@]} -gt 0 ]; then
        echo "Installing: ${node_missing[*]}"
        { apt_get update -q && apt_get install -y -q "${node_missing[@]}"; } ||
            echo "Warning: could not install ${node_missing[*]}; the tonal cross-check will be skipped" >&2
    fi
    if [ ! -d tests/tools/tonal/node_modules ] && command -v npm >/dev/null 2>&1; then
        npm ci --prefix tests/tools/tonal --no-audit --no-fund ||
            echo "Warning: npm ci in tests/tools/tonal failed; the tonal cross-check will be skipped" >&2
    fi
    # A real host for the session test: its headless Lua session and its
    # plug-in scanner (no recommended packages: the video tools are not
    # needed). The test skips without it.
    if ! package_present ardour; then
        echo "Installing: ardour"
        { apt_get update -q && apt_get install -y -q --no-install-recommends ardour; } ||
            echo "Warning: could not install ardour; the host session test will be skipped" >&2
    fi
}

jobs=$(nproc 2>/dev/null || echo 2)

# The window tests run against a private X server: a free display number,
# no TCP, stopped by its pid when the tests end. Without one they skip.
xvfb_pid=""
start_xvfb() {
    command -v Xvfb >/dev/null 2>&1 || return 0
    local n
    for n in $(seq 90 140); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
        Xvfb ":$n" -screen 0 1600x1200x24 -nolisten tcp -noreset >/dev/null 2>&1 &
        xvfb_pid=$!
        local i
        for i in $(seq 1 50); do
            [ -e "/tmp/.X11-unix/X$n" ] && break
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        if [ -e "/tmp/.X11-unix/X$n" ]; then
            export DISPLAY=":$n"
            return 0
        fi
        kill "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=""
    done
    echo "Warning: no X server could be started; the window tests will skip" >&2
}
stop_xvfb() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=""
    fi
}

# Targets to build instead of everything (cmake --build --target ...).
build_targets=()
configure_and_build() {
    local dir=$1; shift
    local gen=()
    command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$dir" "${gen[@]}" "$@"
    else
        cmake "$dir" "$@" >/dev/null
    fi
    if [ ${#build_targets[@]} -gt 0 ]; then
        cmake --build "$dir" -j "$jobs" --target "${build_targets[@]}"
    else
        cmake --build "$dir" -j "$jobs"
    fi
}

# ---- Fuzzing ----
# Everything lives in build-fuzz: the seeds our writers make (remade on every
# run), a corpus per target that grows from run to run, the crash inputs
# (artifacts/<target>/) and a log per target. The readers that take files get
# a temporary folder per target, emptied before and after each run, in memory
# when /dev/shm is there: syncing each written file to disk makes them ten
# times slower.
fuzz_dir=build-fuzz
fuzz_tmp=$root/$fuzz_dir/tmp

fuzz_one() {
    local target=$1 seconds=$2
    local corpus=$fuzz_dir/corpus/$target artifacts=$fuzz_dir/artifacts/$target
    local tmp=$fuzz_tmp/$target log=$fuzz_dir/logs/$target.log
    # The crash inputs of this run only; the corpus is kept.
    rm -rf "$tmp" "$artifacts"
    mkdir -p "$corpus" "$artifacts" "$tmp" "$fuzz_dir/seeds/$target" "$fuzz_dir/logs"
    # Inputs that once stopped a target (fuzz/regressions/<target>) run
    # first with the seeds, so a fault that comes back shows at once.
    local regressions=()
    [ -d "$root/fuzz/regressions/$target" ] && regressions=("$root/fuzz/regressions/$target")
    local rc=0
    TMPDIR=$tmp "$fuzz_dir/fuzz/fuzz_$target" -max_total_time="$seconds" \
        -print_final_stats=1 -timeout=30 -rss_limit_mb=2048 -artifact_prefix="$artifacts/" \
        "$corpus" "$fuzz_dir/seeds/$target" "${regressions[@]}" >"$log" 2>&1 || rc=$?
    rm -rf "$tmp"
    echo "$rc" >"$fuzz_dir/logs/$target.rc"
}

fuzz_summary() {
    local target=$1
    local log=$fuzz_dir/logs/$target.log rc
    rc=$(cat "$fuzz_dir/logs/$target.rc" 2>/dev/null || echo "?")
    local runs cov corpus result
    runs=$(grep -a '^stat::number_of_executed_units:' "$log" | tail -1 | tr -dc '0-9')
    cov=$(grep -ao 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    # The corpus libFuzzer ended with (seeds and new inputs), else the files kept.
    corpus=$(grep -ao 'corp: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    [ -n "$corpus" ] || corpus=$(find "$fuzz_dir/corpus/$target" -type f | wc -l)
    if [ "$rc" = 0 ]; then
        result="ok"
    else
        result="CRASH: $(grep -a -m1 -E 'fuzz check failed|ERROR: [A-Za-z]*Sanitizer|runtime error|ERROR: libFuzzer' "$log" | cut -c1-90)"
    fi
    printf '%-24s %12s %8s %8s  %s\n' "$target" "${runs:-0}" "${cov:--}" "$corpus" "$result"
}

run_fuzz() {
    local target=all seconds=60
    if [[ ${1:-} =~ ^[0-9]+$ ]] && [ $# -eq 1 ]; then
        seconds=$1
    elif [ $# -ge 1 ]; then
        target=$1
        seconds=${2:-60}
    fi
    [[ $seconds =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || usage
    local cc=clang-14 cxx=clang++-14
    command -v "$cxx" >/dev/null 2>&1 || { cc=clang; cxx=clang++; }
    local gen=() args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER="$cc"
        -DCMAKE_CXX_COMPILER="$cxx" -DCANTIVO_SANITIZE=address -DCANTIVO_BUILD_FUZZ=ON
        -DCANTIVO_BUILD_TESTS=OFF -DCANTIVO_BUILD_BENCH=OFF)
    command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
    if [ ! -f "$fuzz_dir/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$fuzz_dir" "${gen[@]}" "${args[@]}"
    else
        cmake "$fuzz_dir" "${args[@]}" >/dev/null
    fi
    local all
    mapfile -t all <"$fuzz_dir/fuzz/targets.txt"
    local targets=("${all[@]}")
    if [ "$target" != all ]; then
        if ! printf '%s\n' "${all[@]}" | grep -qx -- "$target"; then
            echo "unknown fuzz target '$target'; the targets are: ${all[*]}" >&2
            exit 2
        fi
        targets=("$target")
    fi
    # Only the targets run and the seed writer: the plug-in module does not
    # link with the sanitizer and fuzzer runtimes of this configuration.
    cmake --build "$fuzz_dir" -j "$jobs" --target make_fuzz_seeds "${targets[@]/#/fuzz_}"
    [ -d /dev/shm ] && [ -w /dev/shm ] && fuzz_tmp=/dev/shm/cantivo-fuzz-$$
    trap 'rm -rf "$fuzz_tmp"' EXIT
    rm -rf "$fuzz_dir/seeds"
    mkdir -p "$fuzz_tmp/seeds"
    TMPDIR=$fuzz_tmp/seeds "$fuzz_dir/fuzz/make_fuzz_seeds" "$fuzz_dir/seeds"
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    local parallel=${FUZZ_JOBS:-1}
    [[ $parallel =~ ^[1-9][0-9]*$ ]] || { echo "FUZZ_JOBS must be a positive number" >&2; exit 2; }
    echo "Fuzzing ${#targets[@]} target(s) for $seconds s each, $parallel at a time"
    for t in "${targets[@]}"; do
        while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
            wait -n || true
        done
        echo "  $t"
        fuzz_one "$t" "$seconds" &
    done
    wait
    rm -rf "$fuzz_tmp"
    printf '\n%-24s %12s %8s %8s  %s\n' target executions coverage corpus result
    local failed=0
    for t in "${targets[@]}"; do
        fuzz_summary "$t"
        [ "$(cat "$fuzz_dir/logs/$t.rc" 2>/dev/null)" = 0 ] || failed=1
    done
    echo "Logs in $fuzz_dir/logs, crash inputs in $fuzz_dir/artifacts/<target>/"
    return $failed
}

usage() {
    echo "usage: $0 test [--release|--asan|--tsan] | build | run [host options] | bench [filter] | fuzz [target] [seconds]" >&2
    exit 2
}

mode=${1:-test}
shift || true
flavour=""
case "$mode" in
    test | build)
        for a in "$@"; do
            case "$a" in
                --asan) flavour=asan ;;
                --tsan) flavour=tsan ;;
                --release) flavour=release ;;
                *) usage ;;
            esac
        done
        ;;
    run) ;;
    bench) [ $# -le 1 ] || usage ;;
    fuzz) [ $# -le 2 ] || usage ;;
    *) usage ;;
esac
# The tests run in the sanitizer build by default: the garbled-input tests
# prove most there. Benchmarks and plain builds stay Release.
[ -z "$flavour" ] && { [ "$mode" = test ] && flavour=asan || flavour=release; }

# Warnings in our own code fail the build in the sanitizer builds (what CI
# runs) and in any build under CI; a local Release build only prints them
# (its folder is shared by build, run and bench, and a flag that changes
# between them would rebuild everything).
werror=OFF
{ [ "$flavour" != release ] || [ "${CI:-}" = true ]; } && werror=ON

build_dir=build
cmake_args=(-DCMAKE_BUILD_TYPE=Release -DCANTIVO_SANITIZE= -DCANTIVO_WERROR=$werror
            -DCANTIVO_BUILD_TESTS=ON -DCANTIVO_BUILD_BENCH=ON)
case "$flavour" in
    # -O1 and line tables only: the sanitizer builds are what CI compiles,
    # and this cuts their compile time while reports keep file and line.
    asan) build_dir=build-asan; cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCANTIVO_SANITIZE=address -DCANTIVO_BUILD_TESTS=ON -DCANTIVO_BUILD_BENCH=OFF -DCANTIVO_WERROR=ON
                                          "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
                                          "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG") ;;
    tsan) build_dir=build-tsan; cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCANTIVO_SANITIZE=thread -DCANTIVO_BUILD_TESTS=ON -DCANTIVO_BUILD_BENCH=OFF -DCANTIVO_WERROR=ON
                                          "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
                                          "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG") ;;
esac

case "$mode" in
    test)
        packages+=("${test_packages[@]}")
        install_missing
        install_test_tools
        configure_and_build "$build_dir" "${cmake_args[@]}"
        export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
        export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
        # Lock-order inversions are reported (detect_deadlocks) against the
        # order written down in QUARNE/Source/KernelKit/LockOrder.h.
        export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:detect_deadlocks=1:second_deadlock_stack=1}
        # The SoundFont library loads samples on OpenMP threads, which the
        # thread sanitizer cannot follow (uninstrumented libgomp): one thread.
        [ "$flavour" = tsan ] && export OMP_NUM_THREADS=${OMP_NUM_THREADS:-1}
        [ "$flavour" = tsan ] && export TSAN_OPTIONS="$TSAN_OPTIONS:suppressions=$PWD/tests/tsan.supp"
        start_xvfb
        rc=0
        ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 300 || rc=$?
        stop_xvfb
        exit $rc
        ;;
    build)
        packages+=("${test_packages[@]}")
        install_missing
        configure_and_build "$build_dir" "${cmake_args[@]}"
        ;;
    run)
        install_missing
        # Only the bundle (with its factory data) and the host: the tests
        # and benchmarks are left out of the configuration, so their
        # libraries need not be installed.
        build_targets=(Cantivo cantivo-testhost)
        configure_and_build "$build_dir" "${cmake_args[@]}" -DCANTIVO_BUILD_TESTS=OFF -DCANTIVO_BUILD_BENCH=OFF
        # Installed for the user, where Linux hosts look for VST3 bundles.
        # The bundle is the whole install: the plug-in makes its data folder
        # (Cantivo in the Documents folder) from the factory data inside it
        # when it is missing.
        target_dir=$HOME/.vst3
        mkdir -p "$target_dir"
        rm -rf "$target_dir/Cantivo.vst3"
        cp -R "$build_dir/Cantivo.vst3" "$target_dir/"
        echo "Installed $target_dir/Cantivo.vst3"
        host_args=("$@")
        # By default the main job: the editor view opens in a real X11
        # window (a private X server when DISPLAY is not set), its Generate
        # Melody key (G) is pressed, the transport plays the melody, the
        # notes the host receives are printed and written as a Standard MIDI
        # File, and a screenshot of the window goes beside it.
        melody_file=$HOME/Cantivo-melody.mid
        shot_file=$HOME/Cantivo-melody.png
        if [ ${#host_args[@]} -eq 0 ]; then
            host_args=(--x11 --view --blocks 16 --key G@2 --smf "$melody_file" --shot "$shot_file@60")
            [ -n "${DISPLAY:-}" ] || start_xvfb
        fi
        rc=0
        "$build_dir/Platform/cantivo-testhost" "${host_args[@]}" "$target_dir/Cantivo.vst3" || rc=$?
        stop_xvfb
        if [ $# -eq 0 ] && [ -f "$melody_file" ]; then
            echo "Melody written to $melody_file"
            [ -f "$shot_file" ] && echo "Screenshot of the editor written to $shot_file"
        fi
        exit $rc
        ;;
    bench)
        packages+=("${test_packages[@]}")
        install_missing
        configure_and_build build -DCMAKE_BUILD_TYPE=Release -DCANTIVO_BUILD_BENCH=ON
        filter=${1:-.}
        for b in build/bench/*Bench; do
            "$b" --benchmark_filter="$filter"
        done
        ;;
    fuzz)
        packages+=("${fuzz_packages[@]}")
        install_missing
        run_fuzz "$@"
        ;;
esac
