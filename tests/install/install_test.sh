#!/usr/bin/env bash
# Installs the build folder given as $1 into a temporary prefix and checks what landed there.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/kiv" ] || fail "no program in bin/"
# grep reads all of ldd's output: with -q it could leave early and pipefail would count ldd's broken pipe.
ldd "$prefix/bin/kiv" | grep 'openblas-serial/libopenblas' >/dev/null || fail "the program loads another OpenBLAS than the serial one"
resources=$prefix/share/kiv-audio-recorder/resources
for item in BasicPitch.mlmodelc ChordModel.mlmodelc Fonts/UncutSans-Regular.otf salt-and-glass-loop.m4a; do
  [ -e "$resources/$item" ] || fail "resource $item missing"
done

entry=$prefix/share/applications/org.kiv.AudioRecorder.desktop
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "desktop entry does not validate"
grep -qx 'Icon=org.kiv.AudioRecorder' "$entry" || fail "entry names another icon"
grep -qx 'Exec=kiv' "$entry" || fail "entry runs another program"

icons=$prefix/share/icons/hicolor
[ -f "$icons/scalable/apps/org.kiv.AudioRecorder.svg" ] || fail "no scalable icon"
for size in 16 24 32 48 64 128 256 512; do
  png=$icons/${size}x${size}/apps/org.kiv.AudioRecorder.png
  [ -f "$png" ] || fail "no ${size} px icon"
  # Width and height are the big-endian words at bytes 16 and 20 of a PNG.
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "${size} px icon is ${width}x${height}"
done
echo "installed into a prefix: program, resources, desktop entry and icons in place"
