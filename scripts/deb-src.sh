#!/usr/bin/env bash
# Makes Debian's source packages reachable for `apt-get source`: when apt
# knows none, a deb-src entry for the archive the machine already uses is
# added (beside the existing lists) and the lists are updated. Uses sudo
# unless run as root. The security archive is left out: its sources are not
# always mirrored, and the main archive's point releases carry the same
# fixes soon after.
set -euo pipefail
[ -n "$(apt-cache showsrc zlib 2> /dev/null)" ] && exit 0
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
entry=/etc/apt/sources.list.d/veldra-deb-src.sources
echo "adding deb-src entries in $entry"
{
  # deb822 stanzas of Debian's archive, as source stanzas
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /Types:[^\n]*deb/ && /debian/ && !/debian-security/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
  done
  # one-line entries of Debian's archive
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] || continue
    grep -E '^deb +[^#]*debian' "$f" | grep -v debian-security | while read -r _ rest; do
      printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n\n' \
        "$(echo "$rest" | awk '{print $1}')" "$(echo "$rest" | awk '{print $2}')" \
        "$(echo "$rest" | cut -d' ' -f3-)"
    done
  done
} | "${sudo_cmd[@]}" tee "$entry" > /dev/null
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
