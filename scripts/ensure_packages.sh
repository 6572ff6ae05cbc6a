#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Not root and no sudo: prints the install command to run and exits 2.
set -euo pipefail

packages=(cmake g++ make ninja-build libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev
          zlib1g-dev libxxhash-dev tmux python3-dbfread python3-dbf)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo_cmd=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "ensure_packages.sh: missing packages: ${missing[*]}" >&2
    echo "ensure_packages.sh: not root and no sudo; as root, run:" >&2
    echo "  apt-get install -y ${missing[*]}" >&2
    exit 2
  fi
  sudo_cmd="sudo"
fi
echo "Installing missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get update -qq
$sudo_cmd apt-get install -y -qq "${missing[@]}"
