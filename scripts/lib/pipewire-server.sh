# PipeWire's pulse server for the tests, shaped like the PulseAudio one of pulse-server.sh: null sinks
# kivtest (the default) and kivtest2 and the microphone kivmic, so the same suites run on both. Source
# this file, then call kiv_pipewire_start and kiv_pipewire_stop. Nothing needs a sound card or a desktop.

# Where the session script lies, found now: the caller may change folders before starting the server.
KIV_PIPEWIRE_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

kiv_pipewire_start() {
  export XDG_RUNTIME_DIR
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/kiv-pipewire-XXXXXX)
  chmod 700 "$XDG_RUNTIME_DIR"
  KIV_PIPEWIRE_DIR=$XDG_RUNTIME_DIR
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  unset PULSE_SINK PULSE_SOURCE
  dbus-run-session -- bash "$KIV_PIPEWIRE_LIB/pipewire-session.sh" "$XDG_RUNTIME_DIR" microphone \
    >/dev/null 2>&1 &
  # A machine just out of a busy test run can take many seconds to bring the three up.
  for _ in $(seq 1 300); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl info >/dev/null 2>&1 || {
    echo "pipewire-pulse does not answer" >&2
    tail -n 20 "$XDG_RUNTIME_DIR"/*.log >&2
    return 1
  }
  pactl load-module module-null-sink sink_name=kivtest rate=48000 sink_properties=device.description=KIVTest >/dev/null
  pactl load-module module-null-sink sink_name=kivtest2 rate=48000 sink_properties=device.description=KIVTest2 >/dev/null
  for _ in $(seq 1 50); do
    pactl list short sinks | grep -q kivtest2 && pactl list short sources | grep -q kivmic && break
    sleep 0.1
  done
  pactl set-default-sink kivtest
  pactl set-default-source kivmic
  # WirePlumber may still pick an output of its own a moment later: wait until kivtest has held.
  local steady=0
  for _ in $(seq 1 250); do
    [ "$steady" -ge 12 ] && break
    sleep 0.02
    if [ "$(pactl get-default-sink 2>/dev/null)" = kivtest ]; then
      steady=$((steady + 1))
    else
      steady=0
      pactl set-default-sink kivtest
    fi
  done
  parec --latency-msec=20 -d kivtest.monitor >/dev/null 2>&1 &
  KIV_PIPEWIRE_KEEPER=$!
}

kiv_pipewire_stop() {
  [ -n "${KIV_PIPEWIRE_KEEPER:-}" ] && kill "$KIV_PIPEWIRE_KEEPER" 2>/dev/null
  KIV_PIPEWIRE_KEEPER=
  if [ -n "${KIV_PIPEWIRE_DIR:-}" ] && [ -f "$KIV_PIPEWIRE_DIR/session.pid" ]; then
    local session
    session=$(cat "$KIV_PIPEWIRE_DIR/session.pid")
    kill "$session" 2>/dev/null
    for _ in $(seq 1 50); do kill -0 "$session" 2>/dev/null || break; sleep 0.1; done
  fi
  [ -n "${KIV_PIPEWIRE_DIR:-}" ] && rm -rf "$KIV_PIPEWIRE_DIR"
  KIV_PIPEWIRE_DIR=
  return 0
}
