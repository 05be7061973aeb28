# Pieces of the demo, shared with the tests that play the reference
# server's faults. Source it after setting:
#   build  the build folder (bin/ and lib/ inside)
#   work   the working folder
# It sets the library's settings to folders inside $work.

bin=$build/bin
export XDG_DATA_HOME=$work/data
export ZANDOR_LOG_DIR=$work/logs
export WENDLE_SOFTKEY_DIR=$work/softkey
export WENDLE_CODEPAGE=CP936
unset WENDLE_CERT_COMPONENT ZANDOR_LOG_LEVEL
export WENDLE_LIBRARY=$build/lib/libWendleBusiness.so
key_id=KEY-0001
pki=$work/pki
wendle=$work/host/wendle
server_pid=

# A step's command line: bold on a terminal, plain text when redirected.
if [ -t 1 ]; then
  step() { printf '\n\033[1m$ %s\033[0m\n' "$*"; }
else
  step() { printf '\n$ %s\n' "$*"; }
fi
fail() { printf '\nFAILED: %s\n' "$*" >&2; exit 1; }
# The tests' checks: has FILE TEXT and lacks FILE TEXT fail unless FILE
# holds TEXT (or does not).
has() { grep -qF -- "$2" "$1" || fail "$1 lacks '$2': $(cat "$1")"; }
lacks() { grep -qF -- "$2" "$1" && fail "$1 holds '$2': $(cat "$1")"; return 0; }
# The tests' trap at exit: stops the reference server and removes $work.
remove_work() {
  kill $server_pid 2>/dev/null; wait $server_pid 2>/dev/null || true
  rm -rf "$work"
}

# A CA in the trust store, a user certificate for the key, and the two
# servers' certificates, once per working folder.
make_pki() {
  [ -f "$pki/notice.pem" ] && return 0
  echo "== Making a test PKI and a key store in $work =="
  mkdir -p "$pki"
  "$bin/softkey-tool" make-ca "$pki/ca" --cn "Wendle Demo CA" --days 3650 --trust >/dev/null
  "$bin/softkey-tool" add-device token1 "$key_id" >/dev/null
  "$bin/softkey-tool" issue token1 user1 --cn "Demo User" --uid "UID-DEMO-0001" \
      --ca "$pki/ca.pem" --ca-key "$pki/ca.key.pem" --days 365 >/dev/null
  local name
  for name in adapter notice; do
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
        -keyout "$pki/$name.key.pem" -out "$pki/$name.csr" -subj "/CN=wendle-$name-server" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n' > "$pki/$name.ext"
    openssl x509 -req -in "$pki/$name.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key.pem" \
        -CAcreateserial -days 365 -sha256 -extfile "$pki/$name.ext" -out "$pki/$name.pem" 2>/dev/null
  done
}

# The reference server's configuration: three notices valid now, one
# expired; $1 and $2 are the adapter's and the notice server's faults.
write_server_config() {
  local adapter_fault=${1:-none} notice_fault=${2:-none} today
  today=$(date +%F)
  mkdir -p "$work/server"
  cat > "$work/server/notice-server.ini" <<INI
[server]
adapter_cert = $pki/adapter.pem
adapter_key = $pki/adapter.key.pem
notice_cert = $pki/notice.pem
notice_key = $pki/notice.key.pem
adapter_fault = $adapter_fault
notice_fault = $notice_fault

[notice N1]
title = 系统维护通知
content = 今晚 22:00 至 23:00 证书服务暂停。
url = https://example.com/notices/N1
startDate = $(date -d '-7 days' +%F)
endDate = $(date -d '+7 days' +%F)

[notice N2]
title = New client release
content = Version 2.1 is available.
url = https://example.com/notices/N2
startDate = $today
endDate = $today

[notice N3]
title = An expired notice
content = This one is not shown.
startDate = $(date -d '-30 days' +%F)
endDate = $(date -d '-1 days' +%F)
INI
}

# Starts the reference server (on the port of the last run when it is free)
# and sets $port; the server stops when the script ends.
start_server() {
  local previous
  previous=$(cat "$work/server/port" 2>/dev/null || echo 0)
  : > "$work/server/requests.log"
  "$bin/notice-server" --config "$work/server/notice-server.ini" --port "$previous" \
      --port-file "$work/server/port" >> "$work/server/requests.log" 2>&1 &
  server_pid=$!
  trap 'kill $server_pid 2>/dev/null; wait $server_pid 2>/dev/null || true' EXIT
  local i
  for i in $(seq 50); do
    grep -q listening "$work/server/requests.log" && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q listening "$work/server/requests.log" && [ "$previous" != 0 ]; then
    # The last run's port is taken: any free port will do.
    rm -f "$work/server/port"
    start_server
    return
  fi
  grep -q listening "$work/server/requests.log" ||
    fail "the reference server did not start: $(cat "$work/server/requests.log")"
  port=$(cat "$work/server/port")
}

# The host program, with the adapter settings file beside it.
install_host() {
  local adapter_cert
  adapter_cert=$(openssl x509 -in "$pki/adapter.pem" -outform DER | base64 -w0)
  mkdir -p "$work/host"
  cp "$bin/wendle" "$wendle"
  printf '[WLAN]\r\nAdapterAdress=http://127.0.0.1:%s/adapter\r\nAdapterServerCert=%s\r\n' \
      "$port" "$adapter_cert" > "$work/host/quillane.ini"
}
