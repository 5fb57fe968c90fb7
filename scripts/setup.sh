#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian machine. Safe to run again:
# it installs only what is missing. Node.js does not come from Debian (its nodejs is too old for the
# page's tools), so it is checked first and the script stops at once without it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/require-node.sh"
require_node setup

packages=(
  cmake g++ make pkg-config clang-format clang-tidy
  # clang and its libFuzzer for the fuzz targets (scripts/fuzz.sh)
  clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev minisign
  nlohmann-json3-dev libfmt-dev libpugixml-dev libcurl4-openssl-dev libcli11-dev
  libssl-dev openssl
  libglib2.0-dev libsodium-dev libbrotli-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev xvfb xauth webkit2gtk-driver
  chromium fonts-dejavu-core
  # a private bus and a mocked bluetoothd for the tests of the BlueZ backend
  dbus python3-dbusmock python3-dbus python3-gi
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
else
  echo "setup: all system packages present"
fi

if [[ -f "$top/ui/package-lock.json" ]]; then
  (cd "$top/ui" && npm ci)
fi
