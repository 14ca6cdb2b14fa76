#!/usr/bin/env bash
# cmake --install of the built tree into a temporary prefix: every file a desktop
# and a shell expect is there, and the installed programs run without the tree.
#   check_install.sh BUILD_DIR CORPUS_DIR
set -euo pipefail
build=$1
corpus=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for file in bin/qon bin/qonc \
            share/applications/qon.desktop \
            share/icons/hicolor/scalable/apps/qon.svg \
            share/mime/packages/qon.xml \
            share/man/man1/qon.1.gz share/man/man1/qonc.1.gz \
            share/bash-completion/completions/qonc; do
    [ -s "$prefix/$file" ] || fail "$file was not installed"
done

# The menu entry starts qon with the file it is given, for the three file types.
desktop=$prefix/share/applications/qon.desktop
grep -qx 'Exec=qon %f' "$desktop" || fail "the desktop entry does not start qon with a file"
grep -qx 'Icon=qon' "$desktop" || fail "the desktop entry names no icon"
grep -qx 'MimeType=text/x-spin;text/x-propbasic;application/x-qon-project;' "$desktop" ||
    fail "the desktop entry does not handle the qon file types"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
fi

# The file types are known by their extensions once the MIME database is built.
update-mime-database "$prefix/share/mime" 2>/dev/null || fail "the MIME type file does not parse"
for pair in 'text/x-spin:*.spin' 'text/x-propbasic:*.pbas' 'application/x-qon-project:*.sprj'; do
    grep -qF ":$pair" "$prefix/share/mime/globs2" || fail "no MIME type $pair"
done

# The manual pages carry the version and format without complaints.
version=$("$prefix/bin/qonc" --version) || fail "installed qonc --version failed"
for page in qon qonc; do
    zcat "$prefix/share/man/man1/$page.1.gz" | grep -q "\"qon ${version#qonc }\"" ||
        fail "$page.1 does not carry the version"
    if command -v groff >/dev/null; then
        warnings=$(zcat "$prefix/share/man/man1/$page.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
        [ -z "$warnings" ] || fail "$page.1: $warnings"
    fi
done

# Completion offers the options and the load targets.
completion=$(bash -c 'source "$1"; COMP_WORDS=(qonc --load ""); COMP_CWORD=2; _qonc; echo "${COMPREPLY[*]}"' \
             _ "$prefix/share/bash-completion/completions/qonc")
[ "$completion" = "ram eeprom" ] || fail "completion of --load gave '$completion'"

# The installed qon starts (its icon is compiled in), and the installed qonc
# compiles a corpus program to the reference image.
QT_QPA_PLATFORM=offscreen "$prefix/bin/qon" -vn >/dev/null || fail "installed qon does not start"
program="1-wire Routines/OW-SearchDemo.spin"
expected=$(awk -F'\t' -v p="$program" '$1 == p { print $2 }' "$corpus/manifest.tsv")
"$prefix/bin/qonc" -q -L "$corpus/lib" -o "$prefix/prog.binary" "$corpus/src/$program" ||
    fail "installed qonc did not compile $program"
actual=$(md5sum "$prefix/prog.binary" | cut -d' ' -f1)
[ "$actual" = "$expected" ] || fail "$program: image $actual, expected $expected"
echo "check_install: all installed files present and working"
