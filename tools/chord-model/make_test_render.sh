#!/bin/sh
# Renders the chord tests' fixture: C, Am, F, G twice and a closing C, one bar each at 100 BPM.
#   make_test_render.sh OUT.ogg
set -eu
out="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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
mma -w -f "$work/song.mid" "$work/song.mma" > /dev/null
fluidsynth -ni -q -g 0.6 -r 22050 -F "$work/song.wav" /usr/share/sounds/sf2/FluidR3_GM.sf2 "$work/song.mid" > /dev/null
sox "$work/song.wav" -c 1 -C 2 "$out" trim 0 22.5
