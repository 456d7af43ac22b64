#!/usr/bin/env bash
# The Debian package on a minimal Debian 12 system, as its user meets it: a
# fresh chroot (debootstrap's minbase, from Debian's archive), the package
# installed by apt from a terminal (a pty; no DEBIAN_FRONTEND), so that a
# question any package asked would stop the install; the space it takes
# without and with the packages it recommends; the programs run there (the
# whole demo, the hidden part, --video without FFmpeg's libraries and with
# them); and after each purge the system's files as they were before. Last,
# a package known to ask (console-data) shows that a question is noticed.
# Three installs: without recommended packages, with FFmpeg's libraries
# alone, and with every recommended package (apt's default).
#
#   scripts/chroot-install-test.sh [DEB]   DEB: default, made from BUILD_DIR
#
# Root, debootstrap and Debian's archive (MIRROR) are needed; about six
# minutes on two cores, most of it downloads. KEEP_CHROOT=1 keeps the
# chroot (its path is said).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
mirror=${MIRROR:-http://deb.debian.org/debian}
security=${SECURITY_MIRROR:-http://deb.debian.org/debian-security}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot)"

# The mounts of the chroot live in a mount namespace of their own, so they
# go when the script ends, however it ends.
if [ -z "${VELDRA_CHROOT_NAMESPACE:-}" ]; then
    scripts/deps.sh debootstrap
    if [ $# -eq 0 ]; then
        rm -f "$build"/veldra_*.deb
        (cd "$build" && cpack -G DEB > /dev/null)
        set -- "$(ls "$build"/veldra_*.deb)"
    fi
    deb=$(realpath "$1")
    word=$(sed -n 's/^VELDRA_ACCESS_WORD:[A-Z]*=//p' "$build/CMakeCache.txt" 2> /dev/null || true)
    exec env VELDRA_CHROOT_NAMESPACE=1 VELDRA_DEB="$deb" VELDRA_WORD="${word:-dudo}" \
        unshare --mount --propagation private "$0"
fi
deb=$VELDRA_DEB
word=$VELDRA_WORD

root=$(mktemp -d /var/tmp/veldra-chroot.XXXXXX)
# The processes this script started in the chroot that are still there (an
# install stopped at its question), by their ids.
end_chroot_processes() {
    local p
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/root" 2> /dev/null)" = "$root" ] && kill -9 "${p#/proc/}" 2> /dev/null
    done
    return 0
}
cleanup() {
    end_chroot_processes
    for m in dev/pts dev proc; do umount -l "$root/$m" 2> /dev/null || true; done
    if [ -n "${KEEP_CHROOT:-}" ]; then
        echo "the chroot stays in $root"
    else
        rm -rf --one-file-system "$root"
    fi
}
trap cleanup EXIT
start=$SECONDS
step() { printf '\n== %s (%d s)\n' "$*" $((SECONDS - start)); }

step "a minimal Debian 12 system in $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" > "$root.debootstrap.log" 2>&1 ||
    { tail -n 20 "$root.debootstrap.log"; fail "debootstrap failed"; }
rm -f "$root.debootstrap.log"
cat > "$root/etc/apt/sources.list" << EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
cp "$deb" "$root/tmp/veldra.deb"

# A command in the chroot, with a plain user's environment.
in_chroot() {
    chroot "$root" /usr/bin/env -i HOME=/root TERM="${TERM:-xterm}" LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/games "$@"
}
# A command in the chroot on a terminal of its own (script's pty) whose
# keyboard never types: a question waits until the time is up (status 124).
on_terminal() {
    local seconds=$1 log=$2
    shift 2
    local status=0
    timeout --kill-after=10 "$seconds" script -qfec "chroot $root /usr/bin/env -i HOME=/root TERM=xterm \
        LANG=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin sh -c 'tty; $*'" "$log" < <(sleep $((seconds + 60))) \
        > /dev/null || status=$?
    [ "$status" -ne 124 ] || end_chroot_processes
    return $status
}
# What a purge must give back: every path outside the caches, the logs and
# the records apt, dpkg and the account tools keep (as piuparts counts them:
# a system account a dependency added stays, as Debian leaves accounts).
files() {
    (cd "$root" && find . -xdev \( -path ./var/cache/apt -o -path ./var/lib/apt/lists -o -path ./var/log \
        -o -path ./tmp -o -path ./var/cache/debconf -o -path ./var/cache/ldconfig -o -path ./run \) -prune -o -print |
        grep -vE '^\./var/lib/dpkg/[^/]*-old$|^\./var/lib/dpkg/statoverride$|^\./var/lib/apt/extended_states$' |
        grep -vE '^\./etc/(passwd|group|shadow|gshadow)-$' | sort)
}
used() { (cd "$root" && du -sxk --exclude=./var/cache/apt --exclude=./var/lib/apt/lists . | cut -f1); }

in_chroot apt-get -o APT::Sandbox::User=root update -qq
base_files=$(files)
base_accounts=$(cut -d: -f1 "$root/etc/passwd")
base_used=$(used)

install() {
    local what=$1 log=$root/tmp/install-$1.log
    shift
    local status=0
    on_terminal 900 "$log" apt-get install -y "$@" /tmp/veldra.deb || status=$?
    if [ "$status" -ne 0 ]; then
        tail -n 30 "$log"
        [ "$status" -eq 124 ] && fail "the install ($what) waited for an answer on its terminal"
        fail "the install ($what) ended with $status"
    fi
    grep -q "^/dev/pts/" "$log" || fail "the install ($what) had no terminal: $(head -n 3 "$log")"
    in_chroot apt-get clean
    local kib=$(($(used) - base_used)) packages
    packages=$(grep -oE '^[0-9]+ upgraded, [0-9]+ newly installed' "$log" | grep -oE '[0-9]+ newly' | cut -d' ' -f1)
    echo "installed from $(grep -m 1 "^/dev/pts/" "$log" | tr -d '\r') without a question ($what): $packages packages," \
        "$((kib / 1024)) MB on disk ($(grep -oE 'After this operation, [0-9.]+ [kMG]B' "$log" | cut -d' ' -f4-))"
    sizes+=("$what: $packages packages, $((kib / 1024)) MB")
}
# purge WHAT [PACKAGE...]: the package and the packages named with it.
purge() {
    local what=$1
    shift
    in_chroot apt-get purge -y -qq --autoremove veldra "$@" > /dev/null
    in_chroot apt-get autoremove -y -qq --purge > /dev/null
    diff <(echo "$base_files") <(files) > "$root/tmp/left.txt" ||
        { head -n 40 "$root/tmp/left.txt"; fail "the purge left the system changed ($what)"; }
    echo "purged ($what): every file as before the install"
    local accounts
    accounts=$(comm -13 <(sort <<< "$base_accounts") <(cut -d: -f1 "$root/etc/passwd" | sort) | xargs)
    [ -z "$accounts" ] || echo "system accounts the dependencies added stay: $accounts"
}
sizes=()

step "installed without the recommended packages"
install "without recommends" --no-install-recommends
in_chroot veldra --version
status=0
in_chroot sh -c "cd /tmp && veldra --headless --keys 70:Enter --trace t.txt > screen.txt 2> errors.txt" || status=$?
[ "$status" -eq 0 ] || fail "veldra ended with $status: $(cat "$root/tmp/errors.txt")"
tail -n 1 "$root/tmp/t.txt" | grep -q " end 0$" || fail "the demo did not run to its end"
[ ! -s "$root/tmp/errors.txt" ] || fail "veldra said: $(cat "$root/tmp/errors.txt")"
echo "the whole demo ran; its exit screen:"
head -n 4 "$root/tmp/screen.txt"
status=0
in_chroot sh -c "cd /tmp && veldra-secret --headless --keys '70:Enter 300:Escape' --trace s.txt $word" > /dev/null ||
    status=$?
[ "$status" -eq 0 ] && tail -n 1 "$root/tmp/s.txt" | grep -q " end 0$" || fail "veldra-secret ended with $status"
echo "veldra-secret ran to its Escape"
status=0
in_chroot sh -c "cd /tmp && veldra --headless --keys 70:Enter --video demo.mp4" > /dev/null 2> "$root/tmp/video.txt" ||
    status=$?
echo "--video without FFmpeg's libraries (status $status):"
cat "$root/tmp/video.txt"
[ "$status" -eq 69 ] || fail "--video without FFmpeg's libraries ended with $status, not 69"
[ "$(wc -l < "$root/tmp/video.txt")" -eq 1 ] && grep -q "install .*libavcodec59" "$root/tmp/video.txt" ||
    fail "--video without FFmpeg's libraries did not name the packages in one line"
[ ! -e "$root/tmp/demo.mp4" ] || fail "--video without FFmpeg's libraries left a file"
purge "without recommends"

step "installed with FFmpeg's libraries, without the other recommended packages"
ffmpeg=$(dpkg-deb --field "$deb" Recommends | sed 's/ *([^)]*)//g; s/,/ /g')
install "with FFmpeg's libraries alone" --no-install-recommends $ffmpeg
in_chroot veldra --version | grep "^lib\(av\|sw\)" || fail "--version finds no FFmpeg: $(in_chroot veldra --version)"
status=0
in_chroot sh -c "cd /tmp && veldra --headless --keys 70:Escape --video menu.mp4" > /dev/null 2>&1 || status=$?
[ "$status" -eq 1 ] && [ -s "$root/tmp/menu.mp4" ] || fail "--video with FFmpeg's libraries: status $status, no file"
echo "--video with FFmpeg's libraries wrote $(stat -c %s "$root/tmp/menu.mp4") bytes of the menu"
purge "with FFmpeg's libraries alone" $ffmpeg

step "installed with the recommended packages (apt's default)"
install "with recommends"
purge "with recommends"

step "a package that asks a question is noticed"
status=0
on_terminal 60 "$root/tmp/control.log" apt-get install -y console-data || status=$?
[ "$status" -eq 124 ] || fail "console-data's install did not wait for an answer (status $status): the check sees no question"
echo "console-data's install waited for an answer, as expected; its terminal showed:"
tr -d '\r' < "$root/tmp/control.log" | grep -v '^ *$' | tail -n 6

step "done"
printf '  %s\n' "${sizes[@]}"
echo "base system: $((base_used / 1024)) MB"
