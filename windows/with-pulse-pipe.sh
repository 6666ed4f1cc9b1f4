#!/bin/bash
# Runs a command beside a private PulseAudio server whose default source is a
# pipe fed in real time with a stereo test tone (left 440 Hz, right 1000 Hz),
# as the Linux capture tests feed theirs; the command finds the server
# through PULSE_SERVER (Wine's DirectSound reaches it through winepulse).
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/camtalk-pulse.XXXXXX") || exit 1
mkdir -p "$root/run" "$root/home" && chmod 700 "$root/run"
cat >"$root/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$root/run/native
load-module module-null-sink sink_name=silent rate=8000 channels=2 format=s16le
load-module module-pipe-source source_name=feed file=$root/run/feed rate=8000 channels=2 format=s16le
set-default-source feed
set-default-sink silent
PA
printf 'autospawn = no\n' >"$root/client.conf"
XDG_RUNTIME_DIR="$root/run" HOME="$root/home" pulseaudio --daemonize=no -n -F "$root/server.pa" \
  --exit-idle-time=-1 --system=false --use-pid-file=no --disallow-exit --log-target=file:"$root/server.log" \
  </dev/null >/dev/null 2>&1 &
server=$!
feeder=
cleanup() {
  [ -n "$feeder" ] && kill "$feeder" 2>/dev/null
  kill "$server" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
for _ in $(seq 150); do
  [ -S "$root/run/native" ] && [ -p "$root/run/feed" ] && break
  kill -0 "$server" 2>/dev/null || { echo "pulseaudio ended: $(cat "$root/server.log" 2>/dev/null)" >&2; exit 1; }
  sleep 0.1
done
[ -p "$root/run/feed" ] || { echo "pulseaudio did not come up" >&2; exit 1; }
sox -q -n -r 8000 -c 2 -b 16 -e signed-integer -t raw "$root/tone.raw" synth 120 sine 440 sine 1000 vol 0.5 || exit 1
# 100 ms of audio every 100 ms.
(
  exec 3>"$root/run/feed"
  i=0
  while :; do
    dd if="$root/tone.raw" bs=3200 skip=$i count=1 2>/dev/null >&3 || break
    i=$((i + 1))
    sleep 0.1
  done
) </dev/null >/dev/null 2>&1 &
feeder=$!
export PULSE_SERVER="unix:$root/run/native" PULSE_CLIENTCONFIG="$root/client.conf"
"$@"
