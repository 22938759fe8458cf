#!/bin/sh
# Renders the chord tests' fixtures:
#   make_test_render.sh OUT.ogg        C, Am, F, G twice and a closing C, one bar each at 100 BPM
#   make_test_render.sh --fast OUT.ogg eight bars in D at 180 BPM, which tempo readings take at 90
set -eu
chart=slow
if [ "$1" = "--fast" ]; then
    chart=fast
    shift
fi
out="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "$chart" = slow ]; then
    soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2 gain=0.6 seconds=22.5
    cat > "$work/song.mma" <<'CHART'
Tempo 100
Groove SoftRock
RndSeed 11
1 C
2 Am
3 F
4 G
5 C
6 Am
7 F
8 G
9 C
CHART
else
    soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2 gain=0.792 seconds=11.5
    cat > "$work/song.mma" <<'CHART'
Tempo 180
Groove CharlestonWalkPlus
AllTracks Chord Voice Vibraphone
AllTracks Arpeggio Voice Vibraphone
AllTracks Bass Voice ContraBass
AllTracks Walk Voice ContraBass
RndSeed 956550706
1 D / Bm /
2 D / / /
3 Bm / D/A /
4 A7/G / D /
5 / / / /
6 G/B / / /
7 A / / /
8 D / / /
CHART
fi
mma -w -f "$work/song.mid" "$work/song.mma" > /dev/null
fluidsynth -ni -q -g "$gain" -r 22050 -F "$work/song.wav" "$soundfont" "$work/song.mid" > /dev/null
sox "$work/song.wav" -c 1 -C 2 "$out" trim 0 "$seconds"
