#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Quiet and quick
# when everything is installed already; waits for another apt or dpkg run.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libtinyxml-dev libcurl4-openssl-dev libssl-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  ca-certificates openssl dpkg-dev
  help2man lintian file
)

source "$(dirname "$0")/apt-lib.sh"
ensure_packages "${packages[@]}"
