#!/usr/bin/env bash
# `make package`'s Debian package: it holds every installed file under /usr, names
# the libraries qon needs, and its programs run from the unpacked files. In CI
# (as root, with qon not already installed) it is also installed with dpkg and
# removed again, so the machine is left as it was.
#   check_package.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_package: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(find "$work" -maxdepth 1 -name 'qon_*.deb')
[ -n "$deb" ] || fail "no package was made"

contents=$(dpkg-deb --contents "$deb" | awk '{ print $NF }')
for file in ./usr/bin/qon ./usr/bin/qonc \
            ./usr/share/applications/qon.desktop \
            ./usr/share/icons/hicolor/scalable/apps/qon.svg \
            ./usr/share/mime/packages/qon.xml \
            ./usr/share/man/man1/qon.1.gz ./usr/share/man/man1/qonc.1.gz \
            ./usr/share/bash-completion/completions/qonc; do
    grep -qxF "$file" <<<"$contents" || fail "the package lacks $file"
done

depends=$(dpkg-deb --field "$deb" Depends)
for package in libqt6widgets6 libqscintilla2-qt6 libzip4 libqt6svg6 qt6-qpa-plugins; do
    grep -q "$package" <<<"$depends" || fail "the package does not depend on $package: $depends"
done

dpkg-deb --extract "$deb" "$work/root"
"$work/root/usr/bin/qonc" --version >/dev/null || fail "the packaged qonc does not run"

if [ "${CI:-}" != true ] || [ "$(id -u)" -ne 0 ]; then
    echo "check_package: package contents checked; installing it is left to CI (as root)"
    exit 0
fi
if dpkg-query -W -f='${Status}' qon 2>/dev/null | grep -q installed; then
    echo "check_package: package contents checked; qon is already installed here, so it is not reinstalled"
    exit 0
fi
trap 'dpkg --purge qon >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
dpkg --install "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --install failed"; }
[ "$(/usr/bin/qonc --version)" = "$("$build/cli/qonc" --version)" ] || fail "the installed qonc is not this one"
grep -q '^text/x-spin' /usr/share/mime/types 2>/dev/null || fail "the .spin type was not registered"
dpkg --purge qon >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --purge failed"; }
[ ! -e /usr/bin/qonc ] && [ ! -e /usr/share/applications/qon.desktop ] || fail "removing the package left files"
grep -q '^text/x-spin' /usr/share/mime/types && fail "the .spin type stayed registered after removal"
echo "check_package: package contents checked, installed and removed"
