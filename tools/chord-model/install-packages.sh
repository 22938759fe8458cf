#!/bin/sh
# The packages the chord-model tools need; training runs by hand, so the build's setup leaves them out.
set -eu
packages="mma fluidsynth fluid-soundfont-gm timgm6mb-soundfont python3-torch python3-numpy"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
