#!/usr/bin/env bash
# The demo's steps over a built tree: makes a test PKI and a software key
# store, writes the adapter settings file beside the host program, starts the
# reference server and runs config, fetch, list, delete, list.
#
#   ./scripts/demo-run.sh BUILD_DIR [WORKDIR]
#
# Exits 0 only when every step gave the expected result.
set -euo pipefail
build=$(cd "$1" && pwd)
work=${2:-}
if [ -z "$work" ]; then work=$(mktemp -d "${TMPDIR:-/tmp}/wendle-demo-XXXXXX"); fi
mkdir -p "$work"
work=$(cd "$work" && pwd)
source "$(dirname "$0")/demo-lib.sh"

make_pki
write_server_config
start_server
install_host

echo "== Reference server on http://127.0.0.1:$port, working folder $work =="
step wendle config $key_id
"$wendle" config $key_id || fail "config"
step wendle fetch
"$wendle" fetch || fail "fetch"
step wendle list
out=$("$wendle" list) || fail "list"
echo "$out"
grep -q '^N1 ' <<<"$out" || fail "N1 is not listed"
grep -q '^N3 ' <<<"$out" && fail "the expired N3 is listed"
step wendle delete N2
"$wendle" delete N2 || fail "delete"
step wendle list
out=$("$wendle" list) || fail "list"
echo "$out"
grep -q '^N2 ' <<<"$out" && fail "N2 is still listed after its deletion"
grep -q '^N1 ' <<<"$out" || fail "N1 is not listed"

step wendle paths
"$wendle" paths
echo
echo "Server requests: $work/server/requests.log"
echo "Demo finished: every step gave the expected result."
