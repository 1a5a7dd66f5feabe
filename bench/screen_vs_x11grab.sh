#!/bin/bash
# Screen recording cost: our capture device and engine against ffmpeg's own
# X11 grabber, on a private Xvfb at 1920x1080 with moving content.
#   bench/screen_vs_x11grab.sh [build dir] [runs] [seconds]
# Each run records the whole screen at 15 fps to an mp4 at 2000k (libx264,
# ultrafast, yuv420p, GOP 15), ours and ffmpeg's interleaved. The last line:
#   ratio=<median CPU time ours/ffmpeg> dropped=<frames we dropped> rss_ratio=<peak RSS ours/ffmpeg>
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-$HERE/../build}
RUNS=${2:-5}
SECONDS_PER_RUN=${3:-20}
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
"$TOOL" scene &
SCENE_PID=$!
sleep 1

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

DROPPED=0
for run in $(seq 1 "$RUNS"); do
  measure ours "$TOOL" record "$SECONDS_PER_RUN" "$WORK/ours.mp4"
  d=$(sed -n 's/^dropped=//p' "$WORK/out.txt")
  DROPPED=$((DROPPED + ${d:-0}))
  ours_frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 "$WORK/ours.mp4")
  measure ffmpeg ffmpeg -nostdin -y -loglevel error -f x11grab -framerate 15 -video_size 1920x1080 \
    -draw_mouse 1 -i "$DISPLAY" -t "$SECONDS_PER_RUN" -c:v libx264 -pix_fmt yuv420p -g 15 \
    -preset ultrafast -b:v 2000k "$WORK/ffmpeg.mp4"
  ff_frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 "$WORK/ffmpeg.mp4")
  echo "run $run: ours $(tail -1 "$WORK/ours") (cpu s, rss kB, $ours_frames frames)," \
    "ffmpeg $(tail -1 "$WORK/ffmpeg") ($ff_frames frames)"
done

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
OURS_CPU=$(awk '{ print $1 }' "$WORK/ours" | median)
FF_CPU=$(awk '{ print $1 }' "$WORK/ffmpeg" | median)
OURS_RSS=$(awk '{ print $2 }' "$WORK/ours" | sort -n | tail -1)
FF_RSS=$(awk '{ print $2 }' "$WORK/ffmpeg" | sort -n | tail -1)
echo "median cpu: ours ${OURS_CPU}s ffmpeg ${FF_CPU}s; peak rss: ours ${OURS_RSS}kB ffmpeg ${FF_RSS}kB"
awk -v a="$OURS_CPU" -v b="$FF_CPU" -v d="$DROPPED" -v r="$OURS_RSS" -v q="$FF_RSS" \
  'BEGIN { printf "ratio=%.2f dropped=%d rss_ratio=%.2f\n", a / b, d, r / q }'
