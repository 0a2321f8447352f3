#!/usr/bin/env bash
# Builds the Debian package with Debian's own tools (dpkg-buildpackage, debhelper) from a copy of the source tree
# and inspects it: lintian, the hardening of both programs, control fields, every file a user looks for, the
# programs, help documents, man pages and the browser page (with the zip of it that the build tree made).
# Usage: debian_package_test.sh SOURCE_DIR WORK_DIR
# WORK_DIR is emptied; the package lands there, the source copy in WORK_DIR/source and its build tree (the
# package's cmake build, which ./test then extends with the tests) in WORK_DIR/source/obj-<GNU triplet>.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$(realpath -m "$2")
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# dpkg-buildpackage writes into the parent folder of the tree it builds, and debian/rules clean removes the
# build tree: a copy keeps both away from the checkout and from its build folders.
rm -rf "$work"
mkdir -p "$work/source"
tar -C "$source_dir" --exclude='./build*' --exclude=./.git --exclude=./tests/web/node_modules --exclude='./obj-*' --exclude=./debian/.debhelper \
    -cf - . | tar -C "$work/source" -xf -

echo "dpkg-buildpackage -b -us -uc (log: $work/build.log)"
(cd "$work/source" && dpkg-buildpackage -b -us -uc) >"$work/build.log" 2>&1 || {
    tail -n 60 "$work/build.log" >&2
    fail "dpkg-buildpackage could not build the package"
}
arch=$(dpkg --print-architecture)
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
deb="$work/velmar-programmer_${version}_$arch.deb"
changes="$work/velmar-programmer_${version}_$arch.changes"
[[ -f "$deb" && -f "$changes" ]] || fail "no $(basename "$deb") and .changes in $work: $(ls "$work")"
echo "package: $(basename "$deb")"

# Lintian with its pedantic tags: nothing may be left that is not overridden with a reason in debian/.
lintian_out=$(lintian --pedantic --info --display-experimental --fail-on error,warning "$changes" 2>&1) || {
    echo "$lintian_out" >&2
    fail "lintian found errors or warnings"
}
if grep -E '^[EWIPX]: ' <<<"$lintian_out"; then
    fail "lintian --pedantic reports tags that debian/ neither fixes nor overrides"
fi
echo "lintian --pedantic: clean"

field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == velmar-programmer && "$(field Version)" == "$version" ]] ||
    fail "Package '$(field Package)', Version '$(field Version)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)' has no address"
[[ "$(field Homepage)" == https://* ]] || fail "Homepage is '$(field Homepage)'"
depends=$(field Depends)
# The libraries the programs and the chart module link, found by dpkg-shlibdeps, and what is loaded at run time,
# named by hand:
# hamlib and libpulse (loaded when first used, so dpkg-shlibdeps cannot see them), Qt's platform plugins, the
# window's fonts and Qt's own texts in Russian (the window speaks Russian).
for package in libqt6widgets6 libqt6charts6 libqt6dbus6 libasound2 libsndfile1 libsamplerate0 libhamlib4 libpulse0 \
    libstdc++6 libc6 qt6-qpa-plugins fonts-liberation qt6-translations-l10n; do
    printf '%s\n' "${depends//[,|]/$'\n'}" | awk '{print $1}' | grep -qxF -- "$package" || fail "Depends lacks $package: $depends"
done
[[ "$(field Recommends)" == *"pulseaudio-utils | pipewire-alsa"* ]] || fail "Recommends is '$(field Recommends)'"
[[ "$(field Suggests)" == *libhamlib-utils* ]] || fail "Suggests '$(field Suggests)' lacks libhamlib-utils (rigctld)"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
doc=./usr/share/doc/velmar-programmer
wanted=(./usr/bin/velmar-programmer ./usr/bin/velmar-signal
    ./usr/share/velmar-programmer/help/help{1,2,3}.rtf
    ./usr/share/man/man1/velmar-programmer.1.gz ./usr/share/man/man1/velmar-signal.1.gz
    ./usr/share/bash-completion/completions/velmar-signal
    ./usr/share/metainfo/ru.velmar.programmer.metainfo.xml ./usr/share/applications/velmar-programmer.desktop
    ./usr/share/icons/hicolor/scalable/apps/velmar-programmer.svg
    "$doc/copyright" "$doc/changelog.gz" "$doc/README.Debian" "$doc/examples/parameter-set.json"
    "$doc/examples/wiring.txt")
# The window's chart module, loaded the first time a chart is shown, in the program's private library folder.
chart_module=./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/velmar-programmer/velmar-charts.so
wanted+=("$chart_module")
# The browser page beside the help documents.
web=./usr/share/velmar-programmer/web
wanted+=("$web/velmar-programmer.html" "$web/manifest.webmanifest" "$web/icon.svg" "$web/service-worker.js")
for size in 16 22 24 32 48 64 128 256; do
    wanted+=("./usr/share/icons/hicolor/${size}x$size/apps/velmar-programmer.png")
done
for path in "${wanted[@]}"; do
    grep -qx -- "$path" <<<"$contents" || fail "the package lacks $path"
done
udev_rule=$(grep -E '^\./(usr/)?lib/udev/rules\.d/[0-9]+-velmar-programmer\.rules$' <<<"$contents") ||
    fail "the package lacks the udev rule: $contents"
if grep -v -e '^\./$' -e '^\./usr/' -e '^\./lib/$' -e '^\./lib/udev/' <<<"$contents"; then
    fail "files outside /usr"
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
# The CM108 rule hands the card's hidraw device to the audio group (and the seat's user), and nothing else.
grep -Eqx 'SUBSYSTEM=="hidraw", ATTRS\{idVendor\}=="0d8c", GROUP="audio", MODE="0660", TAG\+="uaccess"' \
    "$root/$udev_rule" || fail "the udev rule reads: $(grep -v '^#' "$root/$udev_rule")"
for size in 16 48 256; do
    identity=$(identify -format '%w %h %[channels]' "$root/usr/share/icons/hicolor/${size}x$size/apps/velmar-programmer.png")
    [[ "$identity" == "$size $size srgba" ]] || fail "the $size pixel icon is '$identity'"
done
grep -q '^Keywords\[ru\]=.*репитер' "$root/usr/share/applications/velmar-programmer.desktop" ||
    fail "the menu entry has no Russian keywords"
desktop-file-validate "$root/usr/share/applications/velmar-programmer.desktop" || fail "the menu entry is not valid"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/ru.velmar.programmer.metainfo.xml" >/dev/null ||
    fail "the AppStream metadata is not valid"

for program in velmar-programmer velmar-signal; do
    binary="$root/usr/bin/$program"
    [[ -x "$binary" ]] || fail "$program is not executable"
    if readelf -S "$binary" | grep -Eq '\.(symtab|debug_info)'; then
        fail "$program is not stripped"
    fi
    report=$(hardening-check "$binary" 2>&1) || true
    for wanted_line in "Position Independent Executable: yes" "Stack protected: yes" \
        "Fortify Source functions: yes" "Read-only relocations: yes" "Immediate binding: yes"; do
        grep -qF -- "$wanted_line" <<<"$report" || fail "$program: hardening-check lacks '$wanted_line': $report"
    done
    got=$("$binary" --version)
    [[ "$got" == "$program $version" ]] || fail "$program --version printed '$got', the package is $version"
done
# The chart module is stripped, and as hardened as the programs (a shared object: no PIE).
if readelf -S "$root/$chart_module" | grep -Eq '\.(symtab|debug_info)'; then
    fail "the chart module is not stripped"
fi
report=$(hardening-check "$root/$chart_module" 2>&1) || true
for wanted_line in "Read-only relocations: yes" "Immediate binding: yes"; do
    grep -qF -- "$wanted_line" <<<"$report" || fail "the chart module: hardening-check lacks '$wanted_line': $report"
done
# The sample parameter set is one that the tool takes.
"$root/usr/bin/velmar-signal" frame --set "$root/$doc/examples/parameter-set.json" >/dev/null ||
    fail "velmar-signal refuses the example parameter set"
# The page is the one the build tree zipped for a release: the same files in a folder of their own.
upstream=${version%%-*}
zip="$work/source/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)/web/velmar-programmer-web-$upstream.zip"
[[ -f "$zip" ]] || fail "the package build made no $zip"
python3 - "$zip" "$root/usr/share/velmar-programmer/web" <<'PYTHON' || fail "the zip is not the packaged page"
import pathlib, sys, zipfile
archive, installed = zipfile.ZipFile(sys.argv[1]), pathlib.Path(sys.argv[2])
files = {pathlib.PurePosixPath(n).name: archive.read(n) for n in archive.namelist() if not n.endswith("/")}
prefixes = {pathlib.PurePosixPath(n).parts[0] for n in archive.namelist()}
packaged = {p.name: p.read_bytes() for p in installed.iterdir()}
sys.exit(0 if files == packaged and len(prefixes) == 1 else f"zip {sorted(files)} in {prefixes}, package {sorted(packaged)}")
PYTHON
if ! grep -q '<script>' "$root/$web/velmar-programmer.html" || grep -q '<script src=' "$root/$web/velmar-programmer.html"; then
    fail "the packaged page is not one self-contained file"
fi
for n in 1 2 3; do
    [[ "$(head -c 5 "$root/usr/share/velmar-programmer/help/help$n.rtf")" == '{\rtf' ]] || fail "help$n.rtf is not RTF"
done
# The man pages render and carry the options of --help.
for page in velmar-programmer velmar-signal; do
    text=$(MANWIDTH=100 man -l "$root/usr/share/man/man1/$page.1.gz" 2>&1) || fail "man $page: $text"
    grep -q -- "--version" <<<"$text" || fail "man page of $page lacks --version"
done
MANWIDTH=100 man -l "$root/usr/share/man/man1/velmar-signal.1.gz" | grep -q -- "--vox-threshold" ||
    fail "man page of velmar-signal lacks the parameter options"
echo "Debian package checked"
