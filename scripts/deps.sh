#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need, when
# any of them is missing. Uses sudo unless run as root.
set -euo pipefail
packages=(build-essential cmake pkg-config libsdl2-dev libopenmpt-dev libxmp-dev
          libpng-dev zlib1g-dev console-data libgtest-dev libgmock-dev libbenchmark-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
