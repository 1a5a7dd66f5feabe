#!/bin/bash
# Screen recording cost: our capture device and engine against ffmpeg's own
# X11 grabber, on a private Xvfb at 1920x1080.
#   bench/screen_vs_x11grab.sh [build dir] [runs] [seconds] [case...]
# A case is scene@rate: the scene of kestrova_screen_record (moving, still,
# typing, output, video) at 15, 30 or 60 fps; the default is moving@15. Each run
# records the whole screen to an mp4 at 2000k (libx264, ultrafast, yuv420p,
# GOP of the rate), ours and ffmpeg's interleaved. The last line of a case:
#   case=<case> ratio=<median CPU time ours/ffmpeg> dropped=<frames we dropped or lost> rss_ratio=<peak RSS ours/ffmpeg>
# The cases of the damage-driven grabbing and their goals:
#   still@15 (<= 0.1), typing@30 (<= 0.3), video@15 video@30 video@60 (<= 0.6, none dropped at 60)
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-$HERE/../build}
RUNS=${2:-5}
SECONDS_PER_RUN=${3:-20}
shift $(($# < 3 ? $# : 3))
CASES=${*:-moving@15}
TOOL="$BUILD/bench/screen_record/kestrova_screen_record"
if [ ! -x "$TOOL" ]; then
  echo "build the target kestrova_screen_record in $BUILD first" >&2
  exit 1
fi

WORK=$(mktemp -d /tmp/kestrova-bench.XXXXXX)
XVFB_PID=""
SCENE_PID=""
cleanup() {
  [ -n "$SCENE_PID" ] && kill "$SCENE_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

. "$HERE/../scripts/xvfb.sh"
start_xvfb "$WORK/xvfb.log" || exit 1

# measure <label> <command...>: runs the command, appends "cpu_seconds peak_rss_kb" to $WORK/<label>.
measure() {
  local label=$1
  shift
  /usr/bin/time -f "%U %S %M" -o "$WORK/time.txt" "$@" >"$WORK/out.txt" 2>"$WORK/err.txt"
  local rc=$?
  if [ $rc -ne 0 ]; then
    echo "$label run failed ($rc):" >&2
    tail -5 "$WORK/err.txt" >&2
    exit 1
  fi
  awk '{ printf "%.3f %d\n", $1 + $2, $3 }' "$WORK/time.txt" >>"$WORK/$label"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# run_case <scene> <rate>: the runs of one case and its ratio line.
run_case() {
  local scene=$1 rate=$2
  rm -f "$WORK/ours" "$WORK/ffmpeg"
  "$TOOL" scene "$scene" &
  SCENE_PID=$!
  sleep 2
  DROPPED=0
  for run in $(seq 1 "$RUNS"); do
    measure ours "$TOOL" record "$SECONDS_PER_RUN" "$WORK/ours.mp4" "$rate"
    d=$(sed -n 's/^dropped=//p' "$WORK/out.txt")
    DROPPED=$((DROPPED + ${d:-0}))
    ours_frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
      -of csv=p=0 "$WORK/ours.mp4")
    measure ffmpeg ffmpeg -nostdin -y -loglevel error -f x11grab -framerate "$rate" -video_size 1920x1080 \
      -draw_mouse 1 -i "$DISPLAY" -t "$SECONDS_PER_RUN" -c:v libx264 -pix_fmt yuv420p -g "$rate" \
      -preset ultrafast -b:v 2000k "$WORK/ffmpeg.mp4"
    ff_frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
      -of csv=p=0 "$WORK/ffmpeg.mp4")
    echo "$scene@$rate run $run: ours $(tail -1 "$WORK/ours") (cpu s, rss kB, $ours_frames frames)," \
      "ffmpeg $(tail -1 "$WORK/ffmpeg") ($ff_frames frames)"
  done

  kill "$SCENE_PID" 2>/dev/null
  wait "$SCENE_PID" 2>/dev/null
  SCENE_PID=""
  OURS_CPU=$(awk '{ print $1 }' "$WORK/ours" | median)
  FF_CPU=$(awk '{ print $1 }' "$WORK/ffmpeg" | median)
  OURS_RSS=$(awk '{ print $2 }' "$WORK/ours" | sort -n | tail -1)
  FF_RSS=$(awk '{ print $2 }' "$WORK/ffmpeg" | sort -n | tail -1)
  echo "$scene@$rate median cpu: ours ${OURS_CPU}s ffmpeg ${FF_CPU}s; peak rss: ours ${OURS_RSS}kB ffmpeg ${FF_RSS}kB"
  awk -v c="$scene@$rate" -v a="$OURS_CPU" -v b="$FF_CPU" -v d="$DROPPED" -v r="$OURS_RSS" -v q="$FF_RSS" \
    'BEGIN { printf "case=%s ratio=%.2f dropped=%d rss_ratio=%.2f\n", c, a / b, d, r / q }'
}

for c in $CASES; do
  run_case "${c%@*}" "${c#*@}"
done
