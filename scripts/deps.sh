#!/usr/bin/env bash
# Installs the Debian packages the build, the demo, the tests (bash-completion:
# the completions' test; xvfb and xdotool: a window whose connection is cut)
# and the Debian package (dpkg-dev, file: cpack's Depends) need, when any of them is
# missing, and any packages named as arguments (CI: lintian). Uses sudo
# unless run as root.
set -euo pipefail
packages=(build-essential cmake pkg-config libsdl2-dev libopenmpt-dev libxmp-dev
          libpng-dev zlib1g-dev libx11-dev console-data libgtest-dev libgmock-dev libbenchmark-dev
          libavformat-dev libavcodec-dev libswresample-dev libavutil-dev dpkg-dev file bash-completion
          xvfb xdotool "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends "${missing[@]}"
