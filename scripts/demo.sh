#!/usr/bin/env bash
# The demo: installs what is needed, builds, then runs every exported
# function against the reference server on 127.0.0.1.
#
#   ./scripts/demo.sh [WORKDIR]
#
# WORKDIR holds the test PKI, the key store, the host program with its
# adapter settings file, the cache, the log and the server's files; a new
# temporary folder unless given. Run it again with the same WORKDIR on the
# same day to see the daily throttle at work.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
"$root/scripts/install-deps.sh"

build=${WENDLE_DEMO_BUILD:-$root/build-demo}
echo "== Building in $build =="
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWENDLE_BUILD_TESTS=OFF \
      -DWENDLE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
exec "$root/scripts/demo-run.sh" "$build" "${1:-}"
