#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite twice: once
# normally and once under AddressSanitizer + UndefinedBehaviorSanitizer; then
# runs the fuzz targets (clang) over their kept inputs and briefly; then
# cross-builds the Windows DLL and runs its tests under Wine.
# Warnings are errors. Build folders: build/, build-asan/, build-fuzz/ and build-win32/
# (in $WENDLE_BUILD_ROOT when set).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
"$root/scripts/install-deps.sh"

jobs=$(nproc 2>/dev/null || echo 2)
build_root=${WENDLE_BUILD_ROOT:-$root}

# run_suite PRESET DIR [CMAKE OPTIONS]: configure with a preset of
# CMakePresets.json into DIR, build, run the tests.
run_suite() {
  local preset=$1 dir=$2; shift 2
  cmake --preset "$preset" -S "$root" -B "$dir" -DWENDLE_BUILD_BENCHMARKS=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 300)
}

echo "== Build and test =="
# The Debian packages, which the suite builds and checks with lintian,
# need a maintainer: a test address here (a packager sets their own).
run_suite release "$build_root/build" \
  -DWENDLE_PACKAGE_MAINTAINER="WendleBusiness test build <wendle-test@example.org>"
echo "== Build and test under AddressSanitizer + UndefinedBehaviorSanitizer =="
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite sanitizers "$build_root/build-asan"
unset ASAN_OPTIONS UBSAN_OPTIONS
echo "== Fuzz targets: kept inputs, then up to ${WENDLE_FUZZ_SECONDS:-40}s each (clang, libFuzzer, ASan + UBSan) =="
WENDLE_FUZZ_BUILD="$build_root/build-fuzz" WENDLE_BUILD_JOBS="$jobs" \
  "$root/scripts/fuzz.sh" --check "${WENDLE_FUZZ_SECONDS:-40}"
echo "== Windows DLL under Wine =="
"$root/scripts/test-windows.sh" "$build_root/build-win32"
echo "== All tests passed =="
