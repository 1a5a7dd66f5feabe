#!/bin/bash
# Recording a Wayland desktop: the CPU the real program spends recording the
# screen through the ScreenCast portal and PipeWire, against wf-recorder 0.3
# (Debian's wlroots recorder, through wlr-screencopy), on the same private
# headless sway session (scripts/wayland/session.sh) with the same moving
# boxes on it (kestrova_wayland_mover), each recorder for the same time.
#
#   bench/wayland_cast/run.sh [runs] [WxH] [seconds] [build dir]
#
# Defaults: 1 run of each recorder, 1280x720, 20 s, ./build. With more runs
# the two alternate (ours first) and each run is printed; the figures are
# then the medians. Run it as root (the session then runs as uid
# KESTROVA_WL_UID, default 65534); build the targets kestrova and
# kestrova_wayland_mover first; scripts/wayland/install.sh installs the
# session and wf-recorder.
#
# Both record full screen to MP4 with libx264 at 15 frames a second,
# ultrafast, 1000k, a GOP of 15, yuv420p, no sound: the program's default
# job (recording/JobBuilder.cpp, the "high" quality), and for wf-recorder
# the nearest its options give (it has no frame rate option, so an fps
# filter; crf=-1 undoes its own crf=20, so that 1000k holds; it adds
# tune=zerolatency, which cannot be undone). The x264 settings each
# encoder's log shows are printed.
#
# Measured over the recording, from /proc/<pid>/stat (user+system), sampled
# every 0.1 s: for ours from the recording's start (the duration before the
# program says the timed recording ends; the portal's set-up and the
# countdown before it are printed apart) to "recording saved"; for
# wf-recorder from its start to its exit after SIGINT (its own CPU by
# /usr/bin/time). Printed for each run:
# - the recorder alone, and the recorder together with the desktop's side
#   of the recording: sway, PipeWire, WirePlumber, xdg-desktop-portal and
#   xdg-desktop-portal-wlr (the session's own processes), each of those;
# - both files' frames, duration and picture format (ffprobe);
# and at the end the ratios ours / wf-recorder, with the goal beside them
# (<= 0.6 for both; not met is printed, not failed). The last line:
#   recorder_ratio=.. with_desktop_ratio=..
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
CLK_TCK=$(getconf CLK_TCK)
GOAL=0.6
SERVICES="sway pipewire wireplumber xdg-desktop-portal xdg-desktop-portal-wlr"
# shellcheck disable=SC2054
WF_OPTIONS=(-c libx264 -x yuv420p -p preset=ultrafast -p crf=-1 -p b=1000k -p g=15 -b 0
  -F fps=15,format=yuv420p)

# The CPU time (user+system) of each process given, in clock ticks; 0 for
# one gone.
ticks_each() {
  local pid stat vals=()
  for pid in "$@"; do
    if read -r stat <"/proc/$pid/stat" 2>/dev/null; then
      stat=${stat##*) }
      # shellcheck disable=SC2086
      set -- $stat
      vals+=($((${12} + ${13})))
    else
      vals+=(0)
    fi
  done
  echo "${vals[*]}"
}

# The CPU over a recording: of the recorder (ticks), of it with the
# desktop's processes (ticks) and of each of those (seconds, by name).
# Takes the recorder's and the processes' ticks at the start and at the end
# as "recorder p1 p2 ...".
window_cpu() {
  local start=$1 end=$2 pid name parts=()
  for pid in "${SVC[@]}"; do
    name=$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | head -n 1)
    parts+=("${name##*/}")
  done
  awk -v a="$start" -v b="$end" -v names="${parts[*]}" -v hz="$CLK_TCK" 'BEGIN {
    split(a, s, " "); split(b, e, " "); split(names, n, " ")
    all = e[1] - s[1]
    for (i = 2; i in e; ++i) {
      all += e[i] - s[i]
      each = each sprintf("%s%s %.2f", i > 2 ? ", " : "", n[i - 1], (e[i] - s[i]) / hz)
    }
    printf "%d %d %s\n", e[1] - s[1], all, each }'
}

# Seconds: of clock ticks (seconds TICKS), or of a sum or difference of
# seconds (seconds A + B, seconds A - B).
seconds() {
  awk -v a="$1" -v op="${2:-}" -v b="${3:-0}" -v hz="$CLK_TCK" \
    'BEGIN { v = op == "" ? a / hz : op == "-" ? a - b : a + b; printf "%.2f", v }'
}

# The session's services (children of session.sh, our parent), by name.
service_pids() {
  local d pid name
  for d in /proc/[0-9]*; do
    pid=${d#/proc/}
    [ "$(awk '{ sub(/.*\) /, ""); print $2 }' "$d/stat" 2>/dev/null)" = "$SESSION_PID" ] || continue
    name=$(tr '\0' '\n' <"$d/cmdline" 2>/dev/null | head -n 1)
    case " $SERVICES " in *" ${name##*/} "*) echo "$pid" ;; esac
  done
}

describe() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries \
    stream=nb_read_frames,pix_fmt,width,height:format=duration -of default=nw=1 "$1" |
    awk -F= '{ v[$1] = $2 } END { printf "%s frames, %.1f s, %sx%s %s", v["nb_read_frames"], v["duration"],
                                  v["width"], v["height"], v["pix_fmt"] }'
  # The boxes move in every picture the desktop draws: a decoded picture the
  # same as the one before is a repeat (a slot that got no new picture).
  ffmpeg -v error -i "$1" -map 0:v:0 -f framemd5 - 2>/dev/null |
    awk -F', *' '!/^#/ { if ($6 == last) r++; last = $6 } END { printf ", %d repeated", r }'
}

wait_for() {
  local seconds=$1; shift
  local end=$(($(date +%s) + seconds))
  until "$@"; do
    [ "$(date +%s)" -lt "$end" ] || return 1
    sleep 0.05
  done
}

# The x264 settings an encoder's log shows, the ones that cost CPU.
x264_of() {
  grep -o 'options: .*' "$1" | tail -n 1 | tr ' ' '\n' |
    grep -E '^(threads|sliced_threads|bframes|keyint|rc|bitrate|crf|subme|me|ref)=' | tr '\n' ' '
}

has_window() { swaymsg -t get_tree | grep -q "\"app_id\": \"$1\""; }
saved() { grep -q "kestrova: recording saved: " "$1"; }
file_in() { [ -n "$(ls -A "$1")" ]; }
fail() { echo "$*" >&2; exit 1; }

# One recording of ours; appends "recorder with_desktop wall" to $WORK/ours.
run_ours() {
  local n=$1 out=$WORK/out-ours-$1 home=$WORK/home-ours-$1
  mkdir -p "$out" "$home"
  printf '[cfg]\nfrom=0\nAudioChoseId=0\nshuiyingChose=1\noutext=mp4\nqingxidu=1000k\nfps=15\nsavedir=%s\n' \
    "$out" >"$WORK/kestrova.ini"
  (HOME=$home exec env -u XDG_CONFIG_HOME "$WORK/kestrova" 2>"$home/stderr.txt") &
  local app=$!
  wait_for 30 has_window org.kestrova.Kestrova || fail "the program did not start: $(cat "$home/stderr.txt")"
  # Its window out of the way, the boxes in front.
  swaymsg '[app_id="org.kestrova.Kestrova"]' move scratchpad >/dev/null
  swaymsg '[app_id="kestrova_wayland_mover"]' focus, fullscreen enable >/dev/null
  sleep 1
  HOME=$home "$WORK/kestrova" --duration "${SECONDS_PER_RUN}s" >/dev/null ||
    fail "the timed recording was refused: $(tail -5 "$home/stderr.txt")"
  # Every 0.1 s: the time, ours, the desktop's. The recording began
  # SECONDS_PER_RUN before the program says it ends (after the portal's
  # set-up and the countdown); its window closes when the file is saved.
  local samples=$WORK/samples-$n ended="" deadline=$((SECONDS + SECONDS_PER_RUN + 60))
  : >"$samples"
  while :; do
    echo "$EPOCHREALTIME $(ticks_each "$app" "${SVC[@]}")" >>"$samples"
    saved "$home/stderr.txt" && break
    [ -z "$ended" ] && grep -q "kestrova: the scheduled recording ends" "$home/stderr.txt" && ended=$EPOCHREALTIME
    [ "$SECONDS" -lt "$deadline" ] || fail "not saved: $(tail -5 "$home/stderr.txt")"
    sleep 0.1
  done
  [ -n "$ended" ] || fail "no end of the timed recording in the log: $(tail -5 "$home/stderr.txt")"
  local from first start end wall setup rec all each
  from=$(seconds "$ended" - "$SECONDS_PER_RUN")
  first=$(head -n 1 "$samples")
  start=$(awk -v from="$from" '$1 <= from || NR == 1 { line = $0 } END { print line }' "$samples")
  end=$(tail -n 1 "$samples")
  wall=$(seconds "${end%% *}" - "${start%% *}")
  setup=$(window_cpu "${first#* }" "${start#* }") setup=${setup%% *}
  read -r rec all each <<<"$(window_cpu "${start#* }" "${end#* }")"
  kill -TERM "$app"
  wait "$app"
  local file
  file=$(ls "$out"/*)
  [ -s "$file" ] || fail "our file is empty"
  rec=$(seconds "$rec") all=$(seconds "$all") setup=$(seconds "$setup")
  echo "$rec $all $wall" >>"$WORK/ours"
  echo "run $n ours:        recorder ${rec} s, with the desktop ${all} s, over ${wall} s;" \
    "before it (portal set-up, countdown) ${setup} s; file: $(describe "$file")"
  echo "  the desktop's: $each"
  echo "  x264: $(x264_of "$home/stderr.txt")"
}

# One recording of wf-recorder; appends "recorder with_desktop wall" to $WORK/wf.
run_wf() {
  local n=$1 file=$WORK/wf-$1.mp4
  local t0 s0 t1 s1
  t0=$EPOCHREALTIME s0=$(ticks_each "${SVC[@]}")
  /usr/bin/time -f "%U %S" -o "$WORK/wf-time" wf-recorder -o HEADLESS-1 -f "$file" "${WF_OPTIONS[@]}" \
    >"$WORK/wf-$n.log" 2>&1 &
  local timer=$! wf=""
  # shellcheck disable=SC2016
  wait_for 5 eval 'wf=$(pgrep -P "$timer")' || fail "wf-recorder did not start"
  sleep "$SECONDS_PER_RUN"
  kill -INT "$wf"
  wait "$timer" || fail "wf-recorder failed: $(tail -5 "$WORK/wf-$n.log")"
  t1=$EPOCHREALTIME s1=$(ticks_each "${SVC[@]}")
  [ -s "$file" ] || fail "wf-recorder's file is empty: $(tail -5 "$WORK/wf-$n.log")"
  local rec all wall each
  rec=$(awk '{ printf "%.2f", $1 + $2 }' "$WORK/wf-time")
  read -r _ all each <<<"$(window_cpu "0 $s0" "0 $s1")"
  all=$(seconds "$(seconds "$all")" + "$rec") wall=$(seconds "$t1" - "$t0")
  echo "$rec $all $wall" >>"$WORK/wf"
  echo "run $n wf-recorder: recorder ${rec} s, with the desktop ${all} s, over ${wall} s;" \
    "file: $(describe "$file")"
  echo "  the desktop's: $each"
  echo "  x264: $(x264_of "$WORK/wf-$n.log")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Inside the session, as its user: the runs and the figures.
inside() {
  WORK=$1 RUNS=$2 SECONDS_PER_RUN=$3
  SESSION_PID=$PPID
  cd "$WORK" || exit 1
  QT_QPA_PLATFORM=wayland "$WORK/kestrova_wayland_mover" 2>"$WORK/mover.log" &
  MOVER_PID=$!
  trap 'kill $MOVER_PID 2>/dev/null' EXIT
  wait_for 20 has_window kestrova_wayland_mover || fail "the moving boxes did not show: $(cat "$WORK/mover.log")"
  sleep 1
  mapfile -t SVC < <(service_pids)
  echo "screen: HEADLESS-1 $(swaymsg -t get_outputs | awk -F': ' '/"current_mode"/ { m = 1 }
    m && /"width"/ { w = $2 + 0 } m && /"height"/ { h = $2 + 0 } m && /"refresh"/ { print w "x" h "@" $2 / 1000; exit }'),"\
    "pixman renderer; the desktop's processes:" \
    "$(for p in "${SVC[@]}"; do printf '%s(%s) ' "$(tr '\0' '\n' <"/proc/$p/cmdline" | head -n 1 | sed 's|.*/||')" "$p"; done)"
  echo "ours:        full screen through the ScreenCast portal and PipeWire; libx264 -preset ultrafast -b:v 1000k" \
    "-g 15 -pix_fmt yuv420p, 15 fps (its defaults: qingxidu=1000k, fps=15), --duration ${SECONDS_PER_RUN}s"
  echo "wf-recorder: full screen through wlr-screencopy; ${WF_OPTIONS[*]} (it adds tune=zerolatency itself)," \
    "SIGINT after ${SECONDS_PER_RUN} s"
  rm -f "$WORK/ours" "$WORK/wf"
  for n in $(seq 1 "$RUNS"); do
    run_ours "$n"
    run_wf "$n"
  done
  local or oa fr fa
  or=$(awk '{ print $1 }' "$WORK/ours" | median) oa=$(awk '{ print $2 }' "$WORK/ours" | median)
  fr=$(awk '{ print $1 }' "$WORK/wf" | median) fa=$(awk '{ print $2 }' "$WORK/wf" | median)
  [ "$RUNS" -gt 1 ] && echo "medians of $RUNS runs:"
  awk -v or="$or" -v oa="$oa" -v fr="$fr" -v fa="$fa" -v goal="$GOAL" 'BEGIN {
    r = or / fr; a = oa / fa
    printf "recorder alone:         ours %.2f s, wf-recorder %.2f s: %.2fx (goal <= %.1fx: %s)\n", or, fr, r, goal,
           r <= goal ? "met" : "NOT met"
    printf "with the desktop side:  ours %.2f s, wf-recorder %.2f s: %.2fx (goal <= %.1fx: %s)\n", oa, fa, a, goal,
           a <= goal ? "met" : "NOT met"
    printf "recorder_ratio=%.2f with_desktop_ratio=%.2f\n", r, a }'
}

if [ "${1:-}" = --inside ]; then
  shift
  inside "$@"
  exit $?
fi

RUNS=${1:-1}
SIZE=${2:-1280x720}
SECONDS_PER_RUN=${3:-20}
BUILD=$(cd "${4:-$HERE/../../build}" && pwd) || exit 1
MOVER=$BUILD/bench/wayland_cast/kestrova_wayland_mover
for f in "$BUILD/kestrova" "$MOVER"; do
  [ -x "$f" ] || fail "build the targets kestrova and kestrova_wayland_mover in $BUILD first ($f is missing)"
done
for tool in wf-recorder ffprobe pgrep; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/wayland/install.sh installs wf-recorder)"
done
# A folder the session's user can read and write: the program with its
# settings beside it, the boxes and this script.
WORK=$(mktemp -d /tmp/kestrova-wlbench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
chmod 755 "$WORK"
cp "$BUILD/kestrova" "$MOVER" "$0" "$WORK/"
cp -r "$BUILD/Libs" "$WORK/Libs"
[ "$(id -u)" = 0 ] && chown -R "${KESTROVA_WL_UID:-65534}:${KESTROVA_WL_UID:-65534}" "$WORK"
KESTROVA_WL_SIZE=$SIZE "$HERE/../../scripts/wayland/session.sh" -- \
  /bin/bash "$WORK/$(basename "$0")" --inside "$WORK" "$RUNS" "$SECONDS_PER_RUN"
