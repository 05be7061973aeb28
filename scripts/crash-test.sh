#!/usr/bin/env bash
# Kills a writer of a large cache file thousands of times at random moments
# and checks after each kill that the file holds the old or the new text
# whole and that at most one temporary is left (the suite does it 30 times).
#
#   ./scripts/crash-test.sh [BUILD_DIR] [ROUNDS]     (default: build/, 100 rounds of 30 kills)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-100}
cmake --build "$build" -j4 --target cache_tests
# Each round is one repetition of the test, with other moments for its kills.
exec "$build/bin/cache_tests" --gtest_filter='CacheDocumentTest.KilledRewriteLeavesTheOldOrTheNewFileWhole' \
  --gtest_repeat="$rounds" --gtest_break_on_failure
