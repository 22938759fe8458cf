#!/bin/sh
# Makes resources/salt-and-glass-loop.m4a, the demo song: mma turns the chord chart into MIDI,
# fluidsynth renders it with Debian's General MIDI soundfont, and the second of the three passes is
# cut out sample-exactly, so that the tail of the first pass rings into its start and the loop has no
# seam; FFmpeg encodes it as AAC in an M4A. Run by hand; the result is committed.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out="$here/../../resources/salt-and-glass-loop.m4a"

packages="mma fluidsynth fluid-soundfont-gm ffmpeg"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rate=48000
tempo=118
beats=32  # eight bars of four
# One pass in frames: beats × 60 / tempo seconds, rounded to a whole frame.
pass=$(( (beats * 60 * rate + tempo / 2) / tempo ))

cp "$here/salt-and-glass.mma" "$work/song.mma"
mma -f "$work/song.mid" "$work/song.mma" >/dev/null
fluidsynth -ni -g 0.5 -r "$rate" -F "$work/song.wav" /usr/share/sounds/sf2/FluidR3_GM.sf2 "$work/song.mid" >/dev/null
ffmpeg -v error -y -i "$work/song.wav" \
    -af "atrim=start_sample=$pass:end_sample=$((2 * pass)),asetpts=PTS-STARTPTS" \
    -c:a aac -b:a 128k -ar "$rate" -ac 2 "$out"
echo "wrote $out ($pass frames at $rate Hz)"
