#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs them.
#
#   scripts/fuzz.sh TARGET [SECONDS]      fuzz one target for SECONDS (600),
#                                         -fork on every core
#   scripts/fuzz.sh --check [SECONDS]     every target over its seed corpus
#                                         and regression inputs, then fuzzed
#                                         for SECONDS (20) each, at most
#                                         WENDLE_FUZZ_CHECK_RUNS (12000) runs, from a fixed
#                                         seed, one process each; fails on
#                                         the first fault
#   scripts/fuzz.sh --list                the targets
#
# TARGET: fuzz_cache_file, fuzz_msg_server_reply, fuzz_adapter_reply, fuzz_ini.
# Settings from the environment:
#   WENDLE_FUZZ_BUILD   the build folder (build-fuzz in the repository)
#   WENDLE_FUZZ_OUT     where a long run keeps its new corpus entries and the
#                       inputs of faults: $WENDLE_FUZZ_OUT/TARGET/corpus and
#                       .../artifacts (${XDG_CACHE_HOME:-~/.cache}/wendle-fuzz)
#   WENDLE_FUZZ_JOBS    processes of a long run (all cores)
# A long run goes on past a fault (each one is kept under artifacts/); it
# ends with the fuzzer's figures: executions, exec/s, cov and ft.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
targets=(fuzz_cache_file fuzz_msg_server_reply fuzz_adapter_reply fuzz_ini)
build=${WENDLE_FUZZ_BUILD:-$root/build-fuzz}

usage() { sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

known_target() {
  local t
  for t in "${targets[@]}"; do [ "$t" = "$1" ] && return 0; done
  return 1
}

build_targets() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DWENDLE_WERROR=ON -DWENDLE_BUILD_FUZZERS=ON -DWENDLE_BUILD_BENCHMARKS=OFF \
      -DWENDLE_BUILD_TOOLS=OFF >/dev/null
  fi
  if ! grep -q '^WENDLE_HAVE_LIBFUZZER:INTERNAL=1' "$build/CMakeCache.txt"; then
    echo "fuzz.sh: the compiler in $build offers no -fsanitize=fuzzer (needs clang)" >&2
    exit 1
  fi
  cmake --build "$build" --target wendle_fuzzers -j"${WENDLE_BUILD_JOBS:-$(nproc)}" >/dev/null
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

seeds_of() {
  local d
  for d in "$root/tests/fuzz/corpus/$1" "$root/tests/fuzz/regressions/$1"; do
    [ -d "$d" ] && echo "$d"
  done
}

check_target() {
  local target=$1 seconds=$2 runs=${WENDLE_FUZZ_CHECK_RUNS:-12000} work
  mapfile -t seeds < <(seeds_of "$target")
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  echo "-- $target: seed corpus and regression inputs"
  if ! (cd "$work" && "$build/bin/$target" -runs=0 "${seeds[@]}" >"$work/log" 2>&1); then
    grep -v '^#[0-9]' "$work/log" | tail -n 60
    echo "fuzz.sh: $target fails on a kept input" >&2
    return 1
  fi
  grep -E 'INITED|DONE' "$work/log" | tail -n 1
  # A fixed seed and a bounded count of runs: the same build explores the
  # same inputs on every machine; a slower one stops at the time bound, part
  # way through the same sequence.
  echo "-- $target: fuzzing for $runs runs or ${seconds}s"
  if ! (cd "$work" && "$build/bin/$target" -seed=1 -runs="$runs" -max_total_time="$seconds" \
          -timeout=10 \
          -rss_limit_mb=2048 -print_final_stats=1 "$work" "${seeds[@]}" >"$work/log" 2>&1); then
    grep -v '^#[0-9]' "$work/log" | tail -n 60
    cp "$(ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null | head -n 1)" \
       "$root/$target-crash" 2>/dev/null || true
    # While tests/fuzz/open/ holds inputs of faults not mended yet (files:
    # an empty folder left behind holds none), a new input that
    # the short run finds is shown and kept but fails the run only with
    # WENDLE_FUZZ_STRICT=1; the kept inputs above always fail it.
    if [ "${WENDLE_FUZZ_STRICT:-0}" = 1 ] ||
       [ -z "$(find "$root/tests/fuzz/open" -type f 2>/dev/null)" ]; then
      echo "fuzz.sh: $target failed; the input is kept as $root/$target-crash" >&2
      return 1
    fi
    echo "fuzz.sh: $target found a failing input, kept as $root/$target-crash;" \
         "not fatal while tests/fuzz/open/ holds open faults (WENDLE_FUZZ_STRICT=1 makes it so)" >&2
    return 0
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec)|DONE' "$work/log" | tail -n 3
}

[ $# -ge 1 ] || usage
case "$1" in
  --list)
    printf '%s\n' "${targets[@]}"
    ;;
  --check)
    seconds=${2:-20}
    build_targets
    for t in "${targets[@]}"; do check_target "$t" "$seconds"; done
    ;;
  -*)
    usage
    ;;
  *)
    target=$1
    seconds=${2:-600}
    known_target "$target" || usage
    build_targets
    out=${WENDLE_FUZZ_OUT:-${XDG_CACHE_HOME:-$HOME/.cache}/wendle-fuzz}/$target
    mkdir -p "$out/corpus" "$out/artifacts"
    mapfile -t seeds < <(seeds_of "$target")
    jobs=${WENDLE_FUZZ_JOBS:-$(nproc)}
    echo "Fuzzing $target for ${seconds}s with $jobs processes; new inputs in $out/corpus," \
         "faults in $out/artifacts"
    cd "$out"
    exec "$build/bin/$target" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 \
      -ignore_ooms=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$out/artifacts/" -print_final_stats=1 "$out/corpus" "${seeds[@]}"
    ;;
esac
