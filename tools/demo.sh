#!/usr/bin/env bash
# The demo: two talks into the camera emulator, one into GStreamer's ONVIF
# RTSP camera, and the video analysis of a surveillance clip. ./dev demo installs what is missing, builds in Release
# and runs this; ./dev test runs it in its short form as a CTest entry.
#   tools/demo.sh BIN_DIR OUT_DIR [--short]
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${1:?usage: demo.sh BIN_DIR OUT_DIR [--short]}
OUT=${2:?usage: demo.sh BIN_DIR OUT_DIR [--short]}
SHORT=0
[ "${3:-}" = "--short" ] && SHORT=1

SAMPLE=$ROOT/samples/speech_8k.wav
CLIP=${DEMO_CLIP:-/usr/share/doc/opencv-doc/examples/data/vtest.avi}
GAIN=50  # unity: the camera should hear the sample unchanged but for the codec
USER_NAME=demo

say() { printf '\033[1m== %s\033[0m\n' "$*"; }
fail() { echo "demo: $*" >&2; exit 1; }

for tool in camsim talkline-talk talkline-codec ocula-watch; do
  [ -x "$BIN/$tool" ] || fail "$BIN/$tool is not built"
done
[ -f "$SAMPLE" ] || fail "missing $SAMPLE"
command -v ffmpeg >/dev/null || fail "ffmpeg is not installed"
rm -rf "$OUT"
mkdir -p "$OUT"
START=$SECONDS
PIDS=()
cleanup() { for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done; }
trap cleanup EXIT

# Starts camsim in the background with its output in $OUT/<name>.camsim;
# sets CAMSIM_PID and CAMSIM_PORT (the first line camsim prints).
start_camsim() {  # name, camsim args...
  local name=$1; shift
  "$BIN/camsim" "$@" --once >"$OUT/$name.camsim" 2>"$OUT/$name.camsim.err" &
  CAMSIM_PID=$!
  PIDS+=("$CAMSIM_PID")
  CAMSIM_PORT=""
  for _ in $(seq 100); do
    CAMSIM_PORT=$(head -n1 "$OUT/$name.camsim" 2>/dev/null | grep -o -E '[0-9]+' | tail -n1)
    [ -n "$CAMSIM_PORT" ] && return 0
    kill -0 "$CAMSIM_PID" 2>/dev/null || break
    sleep 0.05
  done
  cat "$OUT/$name.camsim.err" >&2
  fail "camsim ($name) did not start"
}

# Waits for camsim to end after its talk (--once), at most 10 s.
wait_camsim() {
  for _ in $(seq 200); do
    kill -0 "$CAMSIM_PID" 2>/dev/null || { wait "$CAMSIM_PID"; return $?; }
    sleep 0.05
  done
  kill "$CAMSIM_PID" 2>/dev/null
  wait "$CAMSIM_PID"
  return 1
}

# One talk: camsim as the camera, talkline-talk as the host, then the SNR.
talk() {  # name, title, least SNR in dB, camsim args (an array's name), talk args (an array's name)
  local name=$1 title=$2 min_snr=$3
  local -n camsim_args=$4 talk_args=$5
  say "$title"
  start_camsim "$name" "${camsim_args[@]}" --wav "$OUT/$name.wav"
  local transport=--udp
  [ "${camsim_args[0]}" = "--http" ] && transport=--http
  if ! "$BIN/talkline-talk" "$transport" "127.0.0.1:$CAMSIM_PORT" "${talk_args[@]}" --input "$SAMPLE" \
      --gain "$GAIN" 2>"$OUT/$name.talk.log"; then
    cat "$OUT/$name.talk.log" >&2
    fail "the $name talk failed"
  fi
  wait_camsim || fail "camsim ($name) did not end after the talk"
  grep -E '^talkline-talk: talk' "$OUT/$name.talk.log" | sed 's/^/  host:   /'
  if [ "$transport" = "--http" ] && ! grep -q "logged in with Digest" "$OUT/$name.talk.log"; then
    fail "$name: the talk was not authenticated"
  fi
  tail -n1 "$OUT/$name.camsim" | sed 's/^/  camera: /'
  local snr
  snr=$("$BIN/talkline-codec" snr "$SAMPLE" "$OUT/$name.wav" --gain "$GAIN") || fail "no SNR for $name"
  echo "  decoded against the sample: $snr"
  local db
  db=$(echo "$snr" | sed -n -E 's/^SNR ([0-9.]+|inf) dB.*/\1/p')
  [ "$db" = "inf" ] && db=999
  [ -n "$db" ] && awk -v v="$db" -v m="$min_snr" 'BEGIN { exit !(v >= m) }' \
    || fail "$name: the camera's audio is too far from the sample (want at least $min_snr dB)"
}

PASSWORD_FILE=$OUT/password
( umask 077; head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$PASSWORD_FILE" )

HTTP_CAMSIM=(--http 127.0.0.1:0 --user "$USER_NAME" --realm demo-camera --password-file "$PASSWORD_FILE" --codec mulaw)
HTTP_TALK=(--user "$USER_NAME" --password-file "$PASSWORD_FILE" --codec mulaw)
talk http "talk over HTTP with Digest, mu-law" 30 HTTP_CAMSIM HTTP_TALK

UDP_CAMSIM=(--udp 127.0.0.1:0 --codec g726-32)
UDP_TALK=(--codec g726-32)
talk udp "talk over UDP, G.726 at 32 kbit/s" 15 UDP_CAMSIM UDP_TALK

# The third talk: into a real camera's backchannel, GStreamer's ONVIF RTSP
# server (the test camera), with Digest; the camera chooses A-law.
say "talk over RTSP into GStreamer's ONVIF camera (audio backchannel), with Digest"
CAMERA=$ROOT/tests/cameras/onvif_camera.py
/usr/bin/python3 "$CAMERA" --codec pcma --user "$USER_NAME" --password-file "$PASSWORD_FILE" \
  --wav "$OUT/rtsp.wav" --once >"$OUT/rtsp.camera" 2>"$OUT/rtsp.camera.err" &
CAMERA_PID=$!
PIDS+=("$CAMERA_PID")
CAMERA_PORT=""
for _ in $(seq 300); do
  CAMERA_PORT=$(head -n1 "$OUT/rtsp.camera" 2>/dev/null | grep -o -E '^[0-9]+$')
  [ -n "$CAMERA_PORT" ] && break
  kill -0 "$CAMERA_PID" 2>/dev/null || break
  sleep 0.1
done
[ -n "$CAMERA_PORT" ] || { cat "$OUT/rtsp.camera.err" >&2; fail "the RTSP camera did not start"; }
if ! "$BIN/talkline-talk" --rtsp "rtsp://127.0.0.1:$CAMERA_PORT/onvif" --user "$USER_NAME" \
    --password-file "$PASSWORD_FILE" --input "$SAMPLE" --gain "$GAIN" 2>"$OUT/rtsp.talk.log"; then
  cat "$OUT/rtsp.talk.log" >&2
  fail "the rtsp talk failed"
fi
for _ in $(seq 100); do grep -q '^wav ' "$OUT/rtsp.camera" && break; sleep 0.1; done
grep -q '^wav ' "$OUT/rtsp.camera" || fail "the RTSP camera wrote no recording"
grep -E '^talkline-talk: talk' "$OUT/rtsp.talk.log" | sed 's/^/  host:   /'
grep -q "codec PCMA/8000, logged in" "$OUT/rtsp.talk.log" || fail "rtsp: the talk was not logged in with A-law"
snr=$("$BIN/talkline-codec" snr "$SAMPLE" "$OUT/rtsp.wav" --gain "$GAIN") || fail "no SNR for rtsp"
echo "  decoded by the camera against the sample: $snr"
db=$(echo "$snr" | sed -n -E 's/^SNR ([0-9.]+|inf) dB.*/\1/p')
[ -n "$db" ] && awk -v v="$db" 'BEGIN { exit !(v >= 30) }' \
  || fail "rtsp: the camera's audio is too far from the sample (want at least 30 dB)"

# The video: the clip as it is, and with a stretch blurred and a stretch covered.
if [ ! -f "$CLIP" ]; then
  fail "missing $CLIP (Debian package opencv-doc)"
fi
FRAMES=()
BLUR="between(t,20,32)"
COVER="between(t,45,57)"
LENGTH=()
if [ "$SHORT" -eq 1 ]; then
  FRAMES=(--frames 200)  # 20 s of the 10 fps clip
  BLUR="between(t,5,10)"
  COVER="between(t,12,17)"
  LENGTH=(-t 20)
fi
say "tampering a copy of the clip (FFmpeg: boxblur, then a black box over the view)"
ffmpeg -nostdin -v error -y "${LENGTH[@]}" -i "$CLIP" \
  -vf "boxblur=luma_radius=12:luma_power=2:enable='$BLUR',drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='$COVER'" \
  -c:v libx264 -preset veryfast -crf 23 "$OUT/tampered.mp4" || fail "ffmpeg could not make the tampered clip"

watch() {  # name, input
  local name=$1 input=$2
  say "ocula-watch --motion --tamper over $(basename "$input")"
  "$BIN/ocula-watch" "$input" --motion --tamper "${FRAMES[@]}" --events "$OUT/$name.events.jsonl" \
    --annotate "$OUT/$name.annotated.mp4" --timeline "$OUT/$name.timeline.png" >"$OUT/$name.summary" \
    || fail "ocula-watch failed on $input"
  sed 's/^/  /' "$OUT/$name.summary"
}
watch original "$CLIP"
watch tampered "$OUT/tampered.mp4"
grep -q "too dark" "$OUT/tampered.summary" || fail "the covered stretch was not found"
grep -q "blurred" "$OUT/tampered.summary" || fail "the blurred stretch was not found"
grep -q -E "motion: [1-9][0-9]* frames with moving objects" "$OUT/original.summary" || fail "no motion found"

say "done in $((SECONDS - START)) s; outputs in $OUT"
echo "  camera recordings: $OUT/http.wav, $OUT/udp.wav, $OUT/rtsp.wav"
echo "  annotated videos:  $OUT/original.annotated.mp4, $OUT/tampered.annotated.mp4"
echo "  events:            $OUT/original.events.jsonl, $OUT/tampered.events.jsonl"
echo "  timelines:         $OUT/original.timeline.png, $OUT/tampered.timeline.png"
