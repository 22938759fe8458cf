#!/usr/bin/env bash
# Runs the capture and recorder benchmarks against PulseAudio, then against PipeWire's pulse server,
# each while another program plays a 440 Hz tone, and prints both servers' figures side by side.
# usage: bench/audio/capture/both_servers.sh <release build folder> [seconds of the long runs, 20 by default]
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-20}
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mktemp -d /tmp/kiv-bench-XXXXXX)
source "$root/scripts/lib/pulse-server.sh"
source "$root/scripts/lib/pipewire-server.sh"
player=
trap '[ -n "$player" ] && kill "$player" 2>/dev/null; kiv_pulse_stop; kiv_pipewire_stop; rm -rf "$out"' EXIT

# Another program playing: a long sine, written as raw float samples into pacat.
play_tone() {
  python3 -c '
import math, struct, sys
frame = 0
while True:
    block = b"".join(struct.pack("<ff", v, v) for v in
                     (0.25 * math.sin(2 * math.pi * 440 * (frame + i) / 48000) for i in range(4800)))
    frame += 4800
    sys.stdout.buffer.write(block)
' 2>/dev/null | pacat --format=float32le --rate=48000 --channels=2 --latency-msec=50 &
  player=$!
  sleep 1
}

run() {
  local server=$1
  play_tone
  KIV_BENCH_CAPTURE_SECONDS=$seconds "$build/bench/audio/capture/kiv_bench_capture" \
    --benchmark_format=json >"$out/capture-$server.json" 2>/dev/null
  KIV_BENCH_TAKE_SECONDS=$seconds QT_QPA_PLATFORM=offscreen "$build/bench/audio/recorder/kiv_bench_recorder" \
    --benchmark_format=json >"$out/recorder-$server.json" 2>/dev/null
  kill "$player" 2>/dev/null; player=
}

kiv_pulse_start
run pulseaudio
kiv_pulse_stop
kiv_pipewire_start
run pipewire
kiv_pipewire_stop

python3 - "$out" <<'PY'
import json, sys, os
out = sys.argv[1]
def rows(kind, server):
    with open(os.path.join(out, f"{kind}-{server}.json")) as f:
        data = json.load(f)
    result = {}
    for b in data["benchmarks"]:
        name = b["name"].split("/")[0]
        if "manual_time" in b["name"] or b.get("time_unit") == "ms":
            result[name + " (ms)"] = b["real_time"]
        for key in ("cpu_percent_of_a_core", "wake_ups_per_second", "frames_per_second", "levels_per_second",
                    "take_seconds"):
            if key in b:
                result[f"{name} {key}"] = b[key]
    return result
print(f"{'':55} {'PulseAudio':>12} {'PipeWire':>12}")
for kind in ("capture", "recorder"):
    pa, pw = rows(kind, "pulseaudio"), rows(kind, "pipewire")
    for key in pa:
        print(f"{key:55} {pa[key]:12.2f} {pw.get(key, float('nan')):12.2f}")
PY
