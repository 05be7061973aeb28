#!/usr/bin/env bash
# notice-server refuses a port another server listens on (requests must not
# alternate between two servers) and a port outside 0..65535, each with one
# clear line and a nonzero status.
#
#   notice_server_port_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/wendle-port-XXXXXX")
source "$(dirname "$0")/../../scripts/demo-lib.sh"

make_pki
write_server_config
start_server
trap remove_work EXIT

step "a second server on the first one's port"
status=0
timeout 10 "$bin/notice-server" --config "$work/server/notice-server.ini" --port "$port" \
    > "$work/second.out" 2> "$work/second.err" || status=$?
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] ||
  fail "the second server did not refuse the busy port (status $status): $(cat "$work/second.out")"
grep -qx "notice-server: cannot listen on 127.0.0.1:$port: the port is in use" "$work/second.err" ||
  fail "no clear line for the busy port: $(cat "$work/second.err")"
grep -q listening "$work/second.out" && fail "the second server says it listens"

step "ports outside 0..65535"
for bad in 65536 -1 99999999999 12ab ''; do
  status=0
  "$bin/notice-server" --config "$work/server/notice-server.ini" --port="$bad" \
      > "$work/bad.out" 2> "$work/bad.err" || status=$?
  [ "$status" -eq 2 ] || fail "--port=$bad gave status $status"
  grep -q "^notice-server: --port wants a port from 0 to 65535, not '$bad'" "$work/bad.err" ||
    fail "--port=$bad: $(cat "$work/bad.err")"
done
echo "notice-server: busy and impossible ports refused"
