#!/usr/bin/env bash
# Installs the named Debian packages that are missing, after saying which
# and how much they take (download and disk, as apt reckons it with what
# they pull in). Uses sudo unless run as root; waits for another apt.
set -euo pipefail
missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
apt_get=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900)
"${apt_get[@]}" update -qq
# apt's own reckoning, asked for and declined.
size=$("${apt_get[@]}" install --no-install-recommends --assume-no "${missing[@]}" 2>/dev/null |
       grep -E '^(Need to get|After this operation)' | tr '\n' ' ' || true)
echo "installing: ${missing[*]}"
[ -z "$size" ] || echo "  $size"
"${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
