#!/usr/bin/env bash
# TractMorph: set up a fresh Debian machine, build, test, demo, benchmark.
#
#   ./run.sh demo    build, then turn test voices into transformed ones in demo-out/
#   ./run.sh test    build everything (Linux and Windows) and run every test
#   ./run.sh build   build everything without testing
#   ./run.sh bench   Release build, benchmarks and the comparison with other tools
#   ./run.sh install copy the Linux plug-ins where hosts look for them (PREFIX=/usr/local
#                    for the system folders; without PREFIX, the current user's)
#   ./run.sh uninstall remove exactly what install copied (same PREFIX rule)
#
# Every stage runs under a time budget and prints its duration; the whole test run is
# meant to stay under 45 minutes on a 2-core machine.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# Debian packages the build, the tests and the demo need.
PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  googletest libbenchmark-dev libsndfile1-dev libstb-dev fonts-liberation fonts-dejavu-core
  libx11-dev libxext-dev libxtst-dev xvfb x11-utils xauth openbox xdotool
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine64 espeak-ng sox dpf-plugins-vst valgrind locales
  ardour
  lv2-dev lilv-utils sordi lv2file jalv jackd2
  dosfstools fusefat
)
PACKAGES_I386=(wine wine32:i386)

log() { printf '%s\n' "$*" >&2; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ---------------------------------------------------------------- stages

stage_setup() {
  local missing=()
  for p in "${PACKAGES[@]}" "${PACKAGES_I386[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing: ${missing[*]}"
    if ! dpkg --print-foreign-architectures | grep -q i386; then
      as_root dpkg --add-architecture i386
    fi
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  # A comma-decimal locale for the locale tests.
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
    as_root sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen || true
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
    as_root locale-gen >/dev/null
  fi
}

configure() { # dir, extra cmake args...
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  else
    cmake "$dir" >/dev/null
  fi
}

stage_build_linux() {
  configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build -j "$JOBS"
}

stage_build_win32() {
  configure build-win32 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-i686.cmake" -DCMAKE_BUILD_TYPE=Release
  cmake --build build-win32 -j "$JOBS"
}

stage_build_win64() {
  configure build-win64 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86-64.cmake" -DCMAKE_BUILD_TYPE=Release
  cmake --build build-win64 -j "$JOBS"
}

# wine_prefix_in BUILD_DIR: the build's private Wine prefixes (cmake/wine-run.sh uses them),
# made once and proven able to start a program: wineprefix for the tests, and
# wineprefix-window for the window test, which keeps its desktop apart from the others'.
# Making both here keeps Wine's first-time set-up out of the test stage.
wine_prefix_in() {
  export WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
  local prefix answer
  for prefix in wineprefix wineprefix-window; do
    export WINEPREFIX="$ROOT/$1/$prefix"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      timeout 240 wineboot --init >/dev/null 2>&1 || true
      wineserver -w || true
    fi
    [ -f "$WINEPREFIX/system.reg" ] || { log "Wine could not create its prefix $WINEPREFIX"; return 1; }
    # Wine must also start a program in it; the Windows tests never skip.
    answer=$(timeout 120 wine cmd /c echo wine-started 2>/dev/null | tr -d '\r') || true
    [ "$answer" = wine-started ] || { log "Wine cannot start programs in $WINEPREFIX"; return 1; }
    wineserver -w || true
  done
}

stage_wine_prefix() {
  wine_prefix_in build-win32
}

# The 64-bit build's prefix: a 64-bit Wine installation, which 64-bit programs need.
stage_wine64_prefix() {
  WINEARCH=win64 wine_prefix_in build-win64
}

stage_test_linux() {
  (cd build && ctest --output-on-failure -j "$JOBS" --timeout 600)
}

stage_test_win32() {
  (cd build-win32 && ctest --output-on-failure -j "$JOBS" --timeout 600)
}

stage_test_win64() {
  (cd build-win64 && ctest --output-on-failure -j "$JOBS" --timeout 600)
}

stage_build_asan() {
  configure build-asan -DCMAKE_BUILD_TYPE=Debug -DTM_SANITIZE=address -DTM_BUILD_BENCH=OFF
  cmake --build build-asan -j "$JOBS"
}

stage_test_asan() {
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$ROOT/tests/lsan.supp
  (cd build-asan && ctest --output-on-failure -j "$JOBS" --timeout 900 -LE 'slow|tsan-only')
}

stage_build_tsan() {
  # Only the threading tests run under ThreadSanitizer; build just those (and what
  # they load).
  configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTM_SANITIZE=thread -DTM_BUILD_BENCH=OFF
  local targets
  targets=$(cd build-tsan && ctest -N -L threads | sed -n 's/^ *Test *#[0-9]*: *//p')
  [ -n "$targets" ] || { log "no threading tests found"; return 1; }
  # shellcheck disable=SC2086
  cmake --build build-tsan -j "$JOBS" --target $targets
}

stage_test_tsan() {
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  (cd build-tsan && ctest --output-on-failure -j "$JOBS" --timeout 900 -L threads)
}

# The validator against our plug-in (both builds) and one third-party plug-in; each run
# ends with its line of figures and "N passed, M failed".
stage_validate_linux() {
  build/tractmorph-host validate build/TractMorph.so
}

stage_validate_win32() {
  cmake/wine-run.sh build-win32/tractmorph-host.exe validate build-win32/TractMorph.dll
}

stage_validate_win64() {
  cmake/wine-run.sh build-win64/tractmorph-host.exe validate build-win64/TractMorph.dll
}

stage_validate_thirdparty() {
  local plugin=/usr/lib/vst/3BandEQ-vst.so   # package dpf-plugins-vst
  [ -f "$plugin" ] || { log "missing $plugin (dpf-plugins-vst)"; return 1; }
  # The plug-in's own diagnostics (it complains about 1-frame blocks) go to a log.
  build/tractmorph-host validate "$plugin" 2>build/validate-thirdparty.log ||
    { tail -n 20 build/validate-thirdparty.log >&2; return 1; }
}

# libFuzzer targets (tests/fuzz) with clang, ASan and UBSan.
stage_build_fuzz() {
  configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTM_FUZZ=ON -DTM_SANITIZE=address -DTM_WERROR=OFF -DCMAKE_CXX_FLAGS=-Wno-unknown-warning-option \
    -DTM_BUILD_BENCH=OFF
  cmake --build build-fuzz -j "$JOBS" --target fuzz_dispatcher fuzz_string2parameter fuzz_audio
}

# A short bounded run of each target from the committed corpus; a crash fails the stage
# and leaves its input in build-fuzz/artifacts-<target>/ (commit it to
# tests/fuzz/corpus/<target>/ once mended: the replay tests keep it).
stage_fuzz() {
  local seconds=${TM_FUZZ_SECONDS:-60} t
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  for t in dispatcher string2parameter audio; do
    rm -rf "build-fuzz/artifacts-$t"
    mkdir -p "build-fuzz/corpus-$t" "build-fuzz/artifacts-$t"
    log "fuzz_$t: ${seconds}s"
    if ! build-fuzz/fuzz_$t -seed="${TM_FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
         -artifact_prefix="build-fuzz/artifacts-$t/" "build-fuzz/corpus-$t" "tests/fuzz/corpus/$t" \
         >"build-fuzz/fuzz-$t.log" 2>&1; then
      tail -n 60 "build-fuzz/fuzz-$t.log" >&2
      log "fuzz_$t failed; its input is in build-fuzz/artifacts-$t/"
      return 1
    fi
    grep -E '^stat::(number_of_executed_units|new_units_added)' "build-fuzz/fuzz-$t.log" >&2 || true
  done
}

stage_demo() {
  tools/demo.sh
}

stage_bench() {
  tools/bench.sh
}

# Copies the Linux plug-ins (built by build_linux) into the folders hosts scan, one folder
# per format (tools/install.sh says which); uninstall removes exactly those copies.
stage_install() {
  tools/install.sh install build
}

stage_uninstall() {
  tools/install.sh uninstall build
}

# The demo needs the Linux VST2 module, the host and the voice generator, nothing else.
stage_build_demo() {
  configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build -j "$JOBS" --target TractMorph tractmorph-host tm-voice-generator
}

# ---------------------------------------------------------------- driver

# run_stage NAME BUDGET_SECONDS: runs stage_NAME in a child under a time budget.
run_stage() {
  local name=$1 budget=$2 start rc
  start=$(date +%s)
  log "==> $name (budget ${budget}s)"
  set +e
  timeout --kill-after=30 "$budget" "$0" __stage "$name"
  rc=$?
  set -e
  log "<== $name: $(( $(date +%s) - start ))s$([ $rc -eq 124 ] && echo ', over its time budget')"
  if [ $rc -ne 0 ]; then
    log "FAILED: stage $name (exit $rc)"
    exit "$rc"
  fi
}

build_all() {
  run_stage setup 1200
  run_stage build_linux 900
  run_stage build_win32 900
  run_stage build_win64 900
}

case "${1:-}" in
  __stage) "stage_$2" ;;
  build)
    build_all ;;
  test)
    total=$(date +%s)
    build_all
    run_stage test_linux 900
    run_stage wine_prefix 300
    run_stage test_win32 900
    run_stage wine64_prefix 300
    run_stage test_win64 900
    run_stage build_asan 900
    run_stage test_asan 900
    run_stage build_tsan 900
    run_stage test_tsan 600
    run_stage validate_linux 240
    run_stage validate_win32 300
    run_stage validate_win64 300
    run_stage validate_thirdparty 60
    run_stage build_fuzz 300
    run_stage fuzz 300
    log "all stages passed in $(( $(date +%s) - total ))s" ;;
  demo)
    run_stage setup 1200
    run_stage build_demo 900
    run_stage demo 900 ;;
  install)
    run_stage build_linux 900
    run_stage install 120 ;;
  uninstall)
    run_stage uninstall 120 ;;
  bench)
    run_stage setup 1200
    run_stage bench 3600 ;;
  *)
    sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
    exit 2 ;;
esac
