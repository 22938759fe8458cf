#!/usr/bin/env bash
# Runs PipeWire's sound server headless for the tests: pipewire, then wireplumber, then pipewire-pulse,
# all inside the folder given as the first argument (their runtime folder, home, config and state), so
# nothing of a desktop session is read or changed. Start it under dbus-run-session. With "microphone"
# as the second argument the server itself makes a 440 Hz source "kivmic" (pipewire-pulse has no sine
# source module). The pulse socket is <folder>/pulse/native; each program's pid is in <folder>/<name>.pid.
# TERM stops the three; one of them ending stops the others.
set -u
dir=$1
export XDG_RUNTIME_DIR=$dir HOME=$dir/home XDG_CONFIG_HOME=$dir/config XDG_STATE_HOME=$dir/state
unset PIPEWIRE_REMOTE PULSE_SERVER PULSE_SINK PULSE_SOURCE
mkdir -p "$HOME" "$XDG_STATE_HOME" "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d"
echo $$ >"$dir/session.pid"

if [ "${2:-}" = microphone ]; then
  cat >"$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/kiv-microphone.conf" <<'CONF'
context.objects = [
  { factory = adapter
    args = {
      factory.name = audiotestsrc
      library.name = audiotestsrc/libspa-audiotestsrc
      node.name = kivmic
      node.description = KIVMicrophone
      media.class = Audio/Source
      audio.rate = 48000
      node.pause-on-idle = false
    }
  }
]
CONF
fi

pids=()
stop() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  wait
  exit 0
}
trap stop TERM INT

run() {
  "$1" >"$dir/$1.log" 2>&1 &
  pids+=($!)
  echo $! >"$dir/$1.pid"
}

run pipewire
for _ in $(seq 1 200); do [ -S "$dir/pipewire-0" ] && break; sleep 0.05; done
run wireplumber
sleep 1
run pipewire-pulse
wait -n
stop
