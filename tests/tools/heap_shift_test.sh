#!/usr/bin/env bash
# The sanitizer build's host program ends clean whatever the layout of the
# heap: it runs `config` against an adapter that refuses the request and
# `list`, each once for every shift of the heap by 0..127 small blocks (a
# page of the leak checker's 16-byte blocks holds 128), and no run may give
# a sanitizer report or end by a signal. Only built with the sanitizers.
#
#   heap_shift_test.sh BUILD_DIR SHIFT_LIBRARY
set -euo pipefail
build=$(cd "$1" && pwd)
shift_library=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/wendle-heap-XXXXXX")
source "$(dirname "$0")/../../scripts/demo-lib.sh"

make_pki
write_server_config 403 none
start_server
trap remove_work EXIT
install_host

# The sanitizer runtime must come first among the preloaded libraries.
asan_runtime=$(ldd "$wendle" | awk '/libasan/ { print $3 }')
[ -n "$asan_runtime" ] || fail "$wendle is not built with AddressSanitizer"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failures=0
for shift in $(seq 0 127); do
  for command in "config $key_id" list; do
    status=0
    HEAP_SHIFT=$shift LD_PRELOAD="$asan_runtime:$shift_library" \
        "$wendle" $command > "$work/out" 2> "$work/err" || status=$?
    if [ "$status" -ge 128 ] || grep -q 'Sanitizer' "$work/err"; then
      echo "heap shifted by $shift: wendle $command exited with $status:"
      grep -m 3 -E 'Sanitizer|signal' "$work/err" || true
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" -eq 0 ] || fail "$failures of 256 runs ended with a sanitizer report or a signal"
echo "256 runs ended clean"
