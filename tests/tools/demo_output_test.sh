#!/usr/bin/env bash
# The demo over a build tree with its output redirected, as a log or a CI
# run takes it: every step gives its expected result, and no terminal
# control code reaches the output.
#
#   demo_output_test.sh BUILD_DIR WORKDIR
set -euo pipefail
build=$1
work=$2
rm -rf "$work"
status=0
out=$("$(dirname "$0")/../../scripts/demo-run.sh" "$build" "$work" 2>&1) || status=$?
echo "$out"
[ "$status" -eq 0 ] || { echo "FAILED: the demo exited with $status" >&2; exit 1; }
if grep -q $'\033' <<<"$out"; then
  echo "FAILED: the demo wrote terminal control codes into redirected output" >&2
  exit 1
fi
