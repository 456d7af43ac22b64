#!/usr/bin/env bash
# Installs the Debian packages named that are missing, after saying which
# they are and how much they take (apt's own figures). With --no-install
# first, only says what is missing and fails if anything is. A command name
# after "cmd:" counts as present when it is on the PATH under any package
# (cmd:node:nodejs: the command node, else the package nodejs).
#
#   scripts/install-packages.sh [--no-install] PACKAGE... [cmd:COMMAND:PACKAGE...]
set -euo pipefail
install=1
if [ "${1:-}" = --no-install ]; then
  install=0
  shift
fi
missing=()
for p in "$@"; do
  case $p in
    cmd:*)
      IFS=: read -r _ command package <<< "$p"
      command -v "$command" > /dev/null || missing+=("$package")
      ;;
    *)
      dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
      ;;
  esac
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ $install -eq 0 ]; then
  echo "missing (--no-install given): ${missing[*]}" >&2
  exit 1
fi
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
apt=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900)
"${apt[@]}" update -qq
# apt's summary without installing: what it would fetch and the disk it takes.
summary=$("${apt[@]}" install --assume-no --no-install-recommends "${missing[@]}" 2>/dev/null |
          grep -E '^(Need to get|After this operation)' || true)
echo "installing: ${missing[*]}"
[ -z "$summary" ] || echo "$summary" | sed 's/^/  /'
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
