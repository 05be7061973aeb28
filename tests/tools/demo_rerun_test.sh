#!/usr/bin/env bash
# The demo run twice in one working folder on one day: the second run makes
# no contact for config and fetch, and still lists the notices not deleted.
#
#   demo_rerun_test.sh BUILD_DIR
set -euo pipefail
build=$1
demo=$(dirname "$0")/../../scripts/demo-run.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/wendle-rerun-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$demo" "$build" "$work" > "$work/first.out"
"$demo" "$build" "$work" > "$work/second.out"
count=$(grep -c "today's contact already succeeded: no contact was made" "$work/second.out" || true)
[ "$count" -eq 2 ] || { cat "$work/second.out"; echo "config and fetch contacted a server again"; exit 1; }
grep -q '^N1 ' "$work/second.out" || { echo "N1 is gone on the second run"; exit 1; }
requests=$(grep -c 'GET /' "$work/server/requests.log" || true)
[ "$requests" -eq 0 ] || { echo "the second run sent $requests requests"; exit 1; }
echo "second run: no contact, notices still listed"
