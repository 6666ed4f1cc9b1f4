#!/bin/bash
# A talk under Wine made the way a Windows host makes one: talkline-talk.exe
# loads talkline.dll by name, captures through Wine's DirectSound from the
# pipe-fed PulseAudio source (440 Hz on the left channel) and talks to camsim
# on loopback, over HTTP with Digest or over UDP with G.726. camsim's WAV
# must hold the tone.
# usage: talk_into_camsim.sh CAMSIM WINE_RUN TALK_EXE WITH_PULSE http|udp
set -u
camsim=$1 winerun=$2 talk=$3 withpulse=$4 mode=$5
[ -x "$camsim" ] || { echo "camsim is not built ($camsim): skipped"; exit 77; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/camtalk-wine-talk.XXXXXX") || exit 1
cam=
trap '[ -n "$cam" ] && kill "$cam" 2>/dev/null; rm -rf "$dir"' EXIT
case $mode in
  http)
    printf 'secret\n' >"$dir/password"
    "$camsim" --http 127.0.0.1:0 --user admin --password-file "$dir/password" --wav "$dir/out.wav" --once \
      --seconds 60 >"$dir/camsim.out" 2>&1 &
    ;;
  udp)
    "$camsim" --udp 127.0.0.1:0 --codec g726-32 --wav "$dir/out.wav" --once --seconds 60 >"$dir/camsim.out" 2>&1 &
    ;;
esac
cam=$!
for _ in $(seq 100); do
  port=$(head -n1 "$dir/camsim.out" 2>/dev/null | grep -E '^[0-9]+$')
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "${port:-}" ] || { echo "camsim gave no port:"; cat "$dir/camsim.out"; exit 1; }
if [ "$mode" = http ]; then
  export TALKLINE_PASSWORD=secret  # never on the command line
  args=(--user admin "127.0.0.1:$port")
else
  args=(--udp --codec g726-32 "127.0.0.1:$port")
fi
"$withpulse" "$winerun" "$talk" --seconds 3 --gain 50 "${args[@]}" || { echo "talkline-talk.exe failed"; exit 1; }
for _ in $(seq 100); do kill -0 "$cam" 2>/dev/null || break; sleep 0.1; done
kill "$cam" 2>/dev/null
wait "$cam" 2>/dev/null
cam=
echo "camsim: $(tail -n1 "$dir/camsim.out")"
stat=$(sox "$dir/out.wav" -n stat 2>&1) || { echo "no WAV from camsim: $stat"; exit 1; }
length=$(awk '/^Length/ {print $3}' <<<"$stat")
frequency=$(awk '/^Rough/ {print $3}' <<<"$stat")
rms=$(awk '/^RMS +amplitude/ {print $3}' <<<"$stat")
echo "received ${length}s, rough frequency ${frequency} Hz, RMS ${rms}"
awk -v l="$length" -v f="$frequency" -v r="$rms" 'BEGIN { exit !(l >= 1.5 && f >= 400 && f <= 480 && r >= 0.1) }' \
  || { echo "camsim did not receive the 440 Hz tone"; exit 1; }
