#!/usr/bin/env bash
# The installed programs, as a user meets them: the build installed into a
# temporary prefix (DESTDIR), the tree moved elsewhere, both programs started
# from another directory. They find their data from their own place, write
# only what they are asked for, there, and play as the build's demo
# directory does. A missing or incomplete data directory gives the demo's
# own report, not a crash.
#
#   install_test.sh BUILD_DIR ACCESS_WORD
set -euo pipefail
build=$(cd "$1" && pwd)
word=$2
# The desktop and AppStream id the build was configured with.
app_id=$(sed -n 's/^VELDRA_APP_ID:[A-Z]*=//p' "$build/CMakeCache.txt")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

DESTDIR=$tmp/stage cmake --install "$build" --prefix /opt/veldra > /dev/null
mv "$tmp/stage/opt/veldra" "$tmp/moved"
prefix=$tmp/moved
data=$prefix/share/veldra
for f in bin/veldra bin/veldra-secret share/veldra/veldra.dat share/veldra/VELDRA.GDM \
         share/veldra/{GUS,SB16,PAS,SBPRO,SB2X,SB1X}.MSE share/veldra/def2_8x16.psf.gz share/man/man6/veldra.6.gz \
         share/bash-completion/completions/{veldra,veldra-secret} \
         share/man/man6/veldra-secret.6.gz share/applications/$app_id.desktop \
         share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/$app_id.png \
         share/icons/hicolor/scalable/apps/$app_id.svg share/metainfo/$app_id.metainfo.xml \
         share/doc/veldra/copyright share/doc/veldra/changelog.gz; do
    [ -f "$prefix/$f" ] || fail "not installed: $f"
done
[ ! -e "$prefix/bin/secret" ] || fail "secret installed under its own name"
# Under /usr and /usr/local the programs go where Debian keeps games.
DESTDIR=$tmp/local cmake --install "$build" --prefix /usr/local > /dev/null
[ -x "$tmp/local/usr/local/games/veldra" ] && [ -x "$tmp/local/usr/local/games/veldra-secret" ] ||
    fail "not installed in /usr/local/games: $(ls "$tmp/local/usr/local")"
listing() { (cd "$data" && find . -printf '%p %s %T@ %m\n' | sort && sha256sum ./*); }
before=$(listing)

mkdir "$tmp/work" "$tmp/reference"
cd "$tmp/work"
status=0
"$prefix/bin/veldra" --headless --keys "70:Enter" --trace trace.txt --shot 2200 --out . > screen.txt || status=$?
[ "$status" -eq 0 ] || fail "veldra ended with $status"
[ -s frame-2200.png ] || fail "no --shot picture in the starting directory"
# The same run in the build's demo directory, the one the tests know.
(cd "$tmp/reference" && "$build/demo/veldra" --headless --keys "70:Enter" --trace trace.txt > screen.txt)
cmp -s trace.txt "$tmp/reference/trace.txt" || fail "the installed run's trace differs from the demo directory's"
cmp -s screen.txt "$tmp/reference/screen.txt" || fail "the installed run's exit screen differs"
grep -q "return RunClosingPicture" trace.txt && tail -n 1 trace.txt | grep -q " end 0$" ||
    fail "the whole demo did not run: $(tail -n 1 trace.txt)"

status=0
"$prefix/bin/veldra-secret" --headless --keys "70:Enter 300:Escape" --trace secret.txt "$word" > /dev/null || status=$?
[ "$status" -eq 0 ] || fail "secret ended with $status"
grep -q "music start" secret.txt || fail "secret did not start its music"
tail -n 1 secret.txt | grep -q " end 0$" || fail "secret did not end at its Escape: $(tail -n 1 secret.txt)"

[ "$(listing)" = "$before" ] || fail "the data directory changed"

# FFmpeg's libraries are loaded for --video alone: the programs do not link
# them, and where they cannot be loaded (hidden here in a mount namespace of
# the test's own) the demo plays and --video names the packages in one
# line, with status 69.
if [ "$(sed -n 's/^VELDRA_FFMPEG:[A-Z]*=//p' "$build/CMakeCache.txt")" = loaded ]; then
    for program in veldra veldra-secret; do
        ! readelf -d "$prefix/bin/$program" | grep -E "NEEDED.*lib(av|sw)" ||
            fail "$program links FFmpeg's libraries"
    done
    hide='for l in $(ldconfig -p | grep -oE "/[^ ]*lib(avutil|swresample|avcodec|avformat)\.so\.[0-9]+$"); do
              mount --bind /dev/null "$(readlink -f "$l")"; done'
    if unshare --mount true 2> /dev/null; then
        status=0
        unshare --mount sh -c "$hide"' && "$0" --headless --keys 70:Enter --trace hidden.txt --video demo.mp4' \
            "$prefix/bin/veldra" > /dev/null 2> errors.txt || status=$?
        [ "$status" -eq 69 ] || fail "--video without FFmpeg's libraries ended with $status: $(cat errors.txt)"
        [ "$(wc -l < errors.txt)" -eq 1 ] && grep -q "^veldra: --video needs FFmpeg's libraries: install .*libavcodec" \
            errors.txt || fail "--video without FFmpeg's libraries did not name the packages: $(cat errors.txt)"
        [ ! -e demo.mp4 ] || fail "--video without FFmpeg's libraries left a file"
        status=0
        unshare --mount sh -c "$hide"' && "$0" --headless --keys 70:Enter --trace hidden.txt' "$prefix/bin/veldra" \
            > /dev/null 2> errors.txt || status=$?
        [ "$status" -eq 0 ] && tail -n 1 hidden.txt | grep -q " end 0$" ||
            fail "without FFmpeg's libraries the demo ended with $status: $(cat errors.txt)"
    else
        echo "no mount namespace here (not root?): --video without FFmpeg's libraries not tried"
    fi
fi

# The bash completions: the options, the words an option takes, the files
# an option names, the program's own arguments after the host options.
mkdir "$tmp/files" && touch "$tmp/files/"{demo.mp4,demo.mkv,notes.txt}
completions() {
    local script=$1 function=$2
    shift 2
    (cd "$tmp/files" && bash -c 'source /usr/share/bash-completion/bash_completion && source "$1" && shift &&
        function=$1 && shift && COMP_WORDS=("$@") && COMP_CWORD=$(($# - 1)) && COMP_LINE="$*" &&
        COMP_POINT=${#COMP_LINE} && { $function; echo "${COMPREPLY[*]}"; }' _ "$script" "$function" "$@")
}
expect_completions() {
    local got
    got=$(completions "$@" | tr ' ' '\n' | sort | xargs)
    [ "$got" = "$expected" ] || fail "completing \"${*:3}\" gives \"$got\", not \"$expected\""
}
completion=$prefix/share/bash-completion/completions
expected="--scale"; expect_completions "$completion/veldra" _veldra veldra --sc
expected="integer nearest sharp"; expect_completions "$completion/veldra" _veldra veldra --scale ""
expected="dos-rate"; expect_completions "$completion/veldra" _veldra veldra --present=d
expected="demo.mkv demo.mp4"; expect_completions "$completion/veldra" _veldra veldra --video ""
expected="--headless --help"; expect_completions "$completion/veldra-secret" _veldra_secret veldra-secret --h
expected="11 22"; expect_completions "$completion/veldra-secret" _veldra_secret veldra-secret --headless ""
expected=""; expect_completions "$completion/veldra" _veldra veldra 22 --h

# Missing or incomplete data: the exit statuses allowed, the report expected,
# the command.
cp -r "$data" "$tmp/short" && truncate -s 1000 "$tmp/short/veldra.dat"
cp -r "$data" "$tmp/no-module" && rm "$tmp/no-module/VELDRA.GDM"
mkdir "$tmp/empty"
check_report() {
    local statuses=$1 report=$2
    shift 2
    status=0
    "$@" --headless --keys "70:Enter" > screen.txt 2> errors.txt || status=$?
    [[ " $statuses " == *" $status "* ]] || fail "$* ended with $status, not $statuses"
    grep -qF "$report" screen.txt || fail "$* did not report \"$report\": $(cat screen.txt errors.txt)"
}
check_report 2 "veldra.dat: cannot open: file not found." "$prefix/bin/veldra" --data "$tmp/empty"
grep -qF "no veldra.dat in $tmp/empty" errors.txt || fail "no word on the missing archive: $(cat errors.txt)"
check_report 100 "veldra.dat: short read" "$prefix/bin/veldra" --data "$tmp/short"
# The sound section's messages end with 0 or, as a failure, 1.
check_report "0 1" "Module does not exist" "$prefix/bin/veldra" --data "$tmp/no-module"
# The text font is read from the data directory, before any other place.
cp -r "$data" "$tmp/bad-font" && truncate -s 100 "$tmp/bad-font/def2_8x16.psf.gz"
status=0
env -u VELDRA_TEXT_FONT "$prefix/bin/veldra" --headless --data "$tmp/bad-font" --keys "70:Escape" \
    > /dev/null 2> errors.txt || status=$?
[ "$status" -eq 1 ] || fail "Escape in the menu ended with $status"
grep -qF "no text-mode font ($tmp/bad-font/def2_8x16.psf.gz: a damaged gzip file)" errors.txt ||
    fail "the font was not read from the data directory: $(cat errors.txt)"
rm -r "$data"
check_report 2 "veldra.dat: cannot open: file not found." "$prefix/bin/veldra"
grep -qF "no veldra.dat in $prefix/bin or $prefix/share/veldra (" errors.txt ||
    fail "the missing data directory is not named: $(cat errors.txt)"
echo "installed programs ran from $tmp/work"
