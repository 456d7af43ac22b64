#!/usr/bin/env bash
# Makes the Debian package from a finished build (BUILD_DIR, default build)
# and checks it without installing it: its control fields, that it holds
# every installed file, and lintian's verdict.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
scripts/deps.sh lintian python3-debian appstream desktop-file-utils mandoc
rm -f "$build"/veldra_*.deb
(cd "$build" && cpack -G DEB > /dev/null)
deb=$(ls "$build"/veldra_*.deb)
# The desktop and AppStream id the build was configured with.
app_id=$(sed -n 's/^VELDRA_APP_ID:[A-Z]*=//p' "$build/CMakeCache.txt")
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
dpkg-deb --info "$deb"
contents=$(dpkg-deb --contents "$deb")
echo "$contents"
for f in usr/games/veldra usr/games/veldra-secret usr/share/veldra/veldra.dat usr/share/veldra/VELDRA.GDM \
         usr/share/veldra/{GUS,SB16,PAS,SBPRO,SB2X,SB1X}.MSE usr/share/veldra/def2_8x16.psf.gz \
         usr/share/man/man6/veldra.6.gz usr/share/bash-completion/completions/{veldra,veldra-secret} \
         usr/share/man/man6/veldra-secret.6.gz usr/share/applications/$app_id.desktop \
         usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/$app_id.png \
         usr/share/icons/hicolor/scalable/apps/$app_id.svg usr/share/metainfo/$app_id.metainfo.xml \
         usr/share/doc/veldra/copyright usr/share/doc/veldra/changelog.gz; do
    grep -q " \./$f\$" <<< "$contents" || fail "$deb lacks $f"
done
depends=$(dpkg-deb --field "$deb" Depends)
for p in libsdl2-2.0-0 libopenmpt0 libpng16-16 zlib1g libc6; do
    grep -q "\b$p\b" <<< "$depends" || fail "Depends lacks $p: $depends"
done
# The font is in the package; FFmpeg's libraries are loaded for --video only.
for p in console-data libavformat libavcodec libswresample libavutil; do
    grep -q "\b$p" <<< "$depends" && fail "Depends holds $p: $depends"
done
recommends=$(dpkg-deb --field "$deb" Recommends)
for p in libavformat59 libavcodec59 libswresample4 libavutil57; do
    grep -q "\b$p\b" <<< "$recommends" || fail "Recommends lacks $p: $recommends"
done
# The copyright file in Debian's machine-readable form: every file of the
# package under a Files paragraph whose licence is given, the font's GPL-2.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb --extract "$deb" "$tmp"
/usr/bin/python3 - "$tmp" <<'PYTHON' || fail "the copyright file does not cover the package"
import os, sys
from debian.copyright import Copyright
root = sys.argv[1]
with open(root + "/usr/share/doc/veldra/copyright") as f:
    copyright = Copyright(f, strict=True)
licences = {p.license.synopsis for p in copyright.all_license_paragraphs()}
for top, _, names in os.walk(root):
    for name in names:
        path = os.path.relpath(os.path.join(top, name), root)
        files = copyright.find_files_paragraph(path)
        if files is None or files.license.synopsis not in licences:
            sys.exit(f"no licence for {path}")
font = copyright.find_files_paragraph("usr/share/veldra/def2_8x16.psf.gz")
if font.license.synopsis != "GPL-2":
    sys.exit("the font is not under GPL-2")
print(f"copyright: {len(licences)} licences, every file covered")
PYTHON
# The AppStream file, the desktop entry and the manual pages by their own
# checkers (the AppStream file's addresses are not fetched).
appstreamcli validate --no-net --pedantic "$tmp/usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "appstreamcli finds faults in the AppStream file"
desktop-file-validate "$tmp/usr/share/applications/$app_id.desktop" || fail "the desktop entry has faults"
for page in "$tmp"/usr/share/man/man6/*.6.gz; do
    gunzip -c "$page" > "$tmp/page.6"
    mandoc -T lint -W style "$tmp/page.6" || fail "mandoc finds faults in $(basename "$page")"
done
# Every tag, the informational ones too.
lintian --fail-on error,warning,info --info --display-info "$deb" || fail "lintian finds faults"
echo "package $deb checked"
