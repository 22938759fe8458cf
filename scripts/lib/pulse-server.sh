# A private PulseAudio server for the tests: two null sinks (so a change of default output can be
# tested) and a sine source standing in for a microphone. Source this file, then call
# kiv_pulse_start and kiv_pulse_stop. Nothing needs a sound card.

kiv_pulse_start() {
  export XDG_RUNTIME_DIR
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/kiv-pulse-XXXXXX)
  chmod 700 "$XDG_RUNTIME_DIR"
  KIV_PULSE_DIR=$XDG_RUNTIME_DIR
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  unset PULSE_SINK PULSE_SOURCE
  pulseaudio --daemonize=yes --exit-idle-time=-1 --system=false -n --disallow-exit --use-pid-file=yes \
    --log-target=file:"$XDG_RUNTIME_DIR/pulse.log" \
    --load="module-native-protocol-unix auth-anonymous=1" \
    --load="module-null-sink sink_name=kivtest rate=48000 sink_properties=device.description=KIVTest" \
    --load="module-null-sink sink_name=kivtest2 rate=48000 sink_properties=device.description=KIVTest2" \
    --load="module-sine-source source_name=kivmic rate=48000 frequency=440" \
    >/dev/null 2>&1 || { echo "pulseaudio did not start" >&2; cat "$XDG_RUNTIME_DIR/pulse.log" >&2; return 1; }
  for _ in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl info >/dev/null 2>&1 || { echo "pulseaudio does not answer" >&2; return 1; }
  pactl set-default-sink kivtest
  pactl set-default-source kivmic
  # An idle null sink can hold back the first captured audio; one low-latency reader keeps it running.
  parec --latency-msec=20 -d kivtest.monitor >/dev/null 2>&1 &
  KIV_PULSE_KEEPER=$!
}

kiv_pulse_stop() {
  [ -n "${KIV_PULSE_KEEPER:-}" ] && kill "$KIV_PULSE_KEEPER" 2>/dev/null
  KIV_PULSE_KEEPER=
  if [ -n "${KIV_PULSE_DIR:-}" ] && [ -f "$KIV_PULSE_DIR/pulse/pid" ]; then
    kill "$(cat "$KIV_PULSE_DIR/pulse/pid")" 2>/dev/null
  fi
  [ -n "${KIV_PULSE_DIR:-}" ] && rm -rf "$KIV_PULSE_DIR"
  KIV_PULSE_DIR=
  return 0
}
