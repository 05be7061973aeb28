#!/usr/bin/env bash
# Builds the Windows DLL and its tests (scripts/build-windows.sh) and runs
# the tests under Wine, headless, with the ANSI code page 936 (GBK) of the
# systems the library serves.
#
#   scripts/test-windows.sh [BUILD_DIR]       (default: build-win32/)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-$root/build-win32}
"$root/scripts/build-windows.sh" "$build"
build=$(cd "$build" && pwd)

# Code page 936: Wine takes the ANSI code page from the locale, which is
# made here for this run only.
locale_dir="$build/locale"
if [ ! -d "$locale_dir/zh_CN.UTF-8" ]; then
  mkdir -p "$locale_dir"
  localedef -i zh_CN -f UTF-8 "$locale_dir/zh_CN.UTF-8" >/dev/null 2>&1 || true
fi
# A private 32-bit prefix, no display, no Mono or Gecko prompts. The locale
# goes to Wine's processes only (this shell need not know it).
export WINEPREFIX="$build/wine-prefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
wine_env=(env LOCPATH="$locale_dir" LC_ALL=zh_CN.UTF-8)

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "${wine_env[@]}" wineboot -i </dev/null >/dev/null 2>&1
  "${wine_env[@]}" wineserver -w
fi
# The server and Wine's background services start here, detached from
# CTest's output pipes (otherwise CTest waits on them after every test).
"${wine_env[@]}" wineserver -p </dev/null >/dev/null 2>&1 || true  # may run already
"${wine_env[@]}" wine cmd /c exit </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# One program holds Wine's desktop for the whole run (see desktop_keeper.cpp).
setsid "${wine_env[@]}" wine "$build/build/bin/wine_desktop_keeper.exe" </dev/null >/dev/null 2>&1 &

jobs=$(nproc 2>/dev/null || echo 2)
(cd "$build/build" && "${wine_env[@]}" ctest --output-on-failure -j"$jobs" --timeout 300)
