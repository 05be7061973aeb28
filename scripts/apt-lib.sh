# Installing Debian packages for the scripts, sourced by install-deps.sh and
# build-windows.sh: ensure_packages PACKAGE... installs the missing ones and
# configures the ones a broken or unfinished run left unpacked, waiting for
# another apt or dpkg run to finish first. Anything else in a state it does
# not mend stops the script with the command that mends it.

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# How long to wait for another run of the package manager, in seconds.
apt_lock_wait=${WENDLE_APT_LOCK_WAIT:-900}
apt_lock_files=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock
                /var/lib/apt/lists/lock /var/cache/apt/archives/lock)

# apt_lock_holder: prints "PROGRAM (process PID)" for a process that holds
# one of the package manager's locks, or nothing when none is held.
apt_lock_holder() {
  command -v lslocks >/dev/null 2>&1 || return 0
  local pid path file
  while read -r pid path; do
    for file in "${apt_lock_files[@]}"; do
      if [ "$path" = "$file" ]; then
        echo "$(ps -o comm= -p "$pid" 2>/dev/null || echo '?') (process $pid)"
        return 0
      fi
    done
  done < <(lslocks -n -r -o PID,PATH 2>/dev/null)
}

# wait_for_package_manager: returns once no other run holds the package
# manager's locks, saying so while it waits; fails after $apt_lock_wait s.
wait_for_package_manager() {
  local holder waited=0
  holder=$(apt_lock_holder)
  [ -n "$holder" ] || return 0
  echo "Waiting for another run of the package manager to finish: $holder holds its lock" \
       "(up to ${apt_lock_wait}s)..."
  while [ -n "$holder" ]; do
    if [ "$waited" -ge "$apt_lock_wait" ]; then
      echo "The package manager's lock is still held by $holder after ${apt_lock_wait}s;" \
           "run this again once that run is done (WENDLE_APT_LOCK_WAIT sets the wait)." >&2
      return 1
    fi
    sleep 5
    waited=$((waited + 5))
    holder=$(apt_lock_holder)
  done
  echo "The package manager is free after ${waited}s; going on."
}

# apt_run COMMAND...: runs an apt-get or dpkg command once the locks are
# free; apt-get itself waits for a lock taken in between.
apt_run() {
  wait_for_package_manager || return 1
  $sudo "$@"
}

ensure_packages() {
  local p status missing=() unfinished=()
  for p in "$@"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    case "$status" in
      *" ok installed") ;;
      *" ok unpacked" | *" ok half-configured" | *" ok triggers-awaited" | *" ok triggers-pending")
        unfinished+=("$p") ;;
      "" | *" not-installed" | *" config-files") missing+=("$p") ;;
      *)
        echo "The package $p is in the state '$status', which this script does not mend." >&2
        echo "Mend it with: ${sudo:+sudo }dpkg --configure -a && ${sudo:+sudo }apt-get install --reinstall $p" >&2
        return 1 ;;
    esac
  done
  if [ ${#unfinished[@]} -gt 0 ]; then
    echo "Configuring what an earlier run left unpacked: ${unfinished[*]}"
    if ! apt_run dpkg --configure "${unfinished[@]}" >/dev/null; then
      echo "Configuring ${unfinished[*]} failed; mend it with: ${sudo:+sudo }dpkg --configure -a" >&2
      return 1
    fi
  fi
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "Installing: ${missing[*]}"
  local apt_opts=(-o "DPkg::Lock::Timeout=$apt_lock_wait")
  apt_run apt-get "${apt_opts[@]}" update -qq || return 1
  apt_run apt-get "${apt_opts[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
