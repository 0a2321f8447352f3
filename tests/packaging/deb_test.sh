#!/usr/bin/env bash
# Builds the Debian package from the build tree with CPack and inspects it: control fields, dependencies worked
# out by dpkg-shlibdeps, every installed file, stripped programs, help documents, man pages and completion.
# Usage: deb_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    fail "cpack could not build the package"
}
debs=("$work"/out/velmar-programmer_*.deb)
[[ -f "${debs[0]}" ]] || fail "no velmar-programmer_*.deb in $work/out: $(ls "$work/out")"
deb=${debs[0]}
echo "package: $(basename "$deb")"

info=$(dpkg-deb -I "$deb")
field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == velmar-programmer ]] || fail "Package is '$(field Package)'"
[[ "$(field Version)" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "Version is '$(field Version)'"
[[ "$(basename "$deb")" == "velmar-programmer_$(field Version)_$(dpkg --print-architecture).deb" ]] ||
    fail "file name $(basename "$deb") is not name_version_architecture.deb"
depends=$(field Depends)
echo "Depends: $depends"
# The libraries the programs link, found by dpkg-shlibdeps, and what is loaded at run time, named by hand.
for package in libqt6widgets6 libqt6charts6 libqt6dbus6 libasound2 libsndfile1 libsamplerate0 libstdc++6 libc6 \
    qt6-qpa-plugins fonts-liberation; do
    tr ',|' '\n\n' <<<"$depends" | awk '{print $1}' | grep -qxF -- "$package" || fail "Depends lacks $package"
done
recommends=$(field Recommends)
for wanted in qt6-wayland qt6-translations-l10n "pulseaudio-utils | pipewire-alsa"; do
    [[ "$recommends" == *"$wanted"* ]] || fail "Recommends '$recommends' lacks '$wanted'"
done
[[ -n "$(field Description)" && -n "$(field Maintainer)" ]] || fail "Description or Maintainer missing: $info"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in \
    ./usr/bin/velmar-programmer ./usr/bin/velmar-signal \
    ./usr/share/velmar-programmer/help/help1.rtf ./usr/share/velmar-programmer/help/help2.rtf \
    ./usr/share/velmar-programmer/help/help3.rtf \
    ./usr/share/man/man1/velmar-programmer.1.gz ./usr/share/man/man1/velmar-signal.1.gz \
    ./usr/share/bash-completion/completions/velmar-signal \
    ./usr/share/metainfo/ru.velmar.programmer.metainfo.xml \
    ./usr/share/applications/velmar-programmer.desktop \
    ./usr/share/icons/hicolor/scalable/apps/velmar-programmer.svg \
    ./usr/share/doc/velmar-programmer/copyright; do
    grep -qx -- "$path" <<<"$contents" || fail "the package lacks $path"
done
# Nothing outside /usr, nothing of the build tree.
if grep -v -e '^\./$' -e '^\./usr/' <<<"$contents"; then
    fail "files outside /usr"
fi

dpkg-deb -x "$deb" "$work/root"
for program in velmar-programmer velmar-signal; do
    binary="$work/root/usr/bin/$program"
    [[ -x "$binary" ]] || fail "$program is not executable"
    if readelf -S "$binary" | grep -Eq '\.(symtab|debug_info)'; then
        fail "$program is not stripped"
    fi
    version=$("$binary" --version)
    [[ "$version" =~ ^$program\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "$program --version printed '$version'"
done
for n in 1 2 3; do
    [[ "$(head -c 5 "$work/root/usr/share/velmar-programmer/help/help$n.rtf")" == '{\rtf' ]] ||
        fail "help$n.rtf is not RTF"
done
# The man pages render and carry the options of --help.
for page in velmar-programmer velmar-signal; do
    text=$(MANWIDTH=100 man -l "$work/root/usr/share/man/man1/$page.1.gz" 2>&1) || fail "man $page: $text"
    grep -q -- "--version" <<<"$text" || fail "man page of $page lacks --version"
done
MANWIDTH=100 man -l "$work/root/usr/share/man/man1/velmar-signal.1.gz" | grep -q -- "--vox-threshold" ||
    fail "man page of velmar-signal lacks the parameter options"
echo "deb package checked"
