#!/usr/bin/env bash
# The application's screen bench on its scratch folder (`--bench-scratch`: the database and the
# logs all lie in WORK_DIR, which `make bench` made), offscreen, three times, each with a session
# log of the bench's own that grows while the window shows the overview: on a demo database beside
# one new log, on SESSIONS small session logs scanned by the tool, and on the same logs without a
# database, so that the application's own first scan reads them (its peak row is then a first
# scan's). Prints the window, live and memory rows of the first two and the memory rows of the
# third.
# Usage: bench-screens.sh BUILD_DIR WORK_DIR DEMO_DATABASE SESSIONS
set -uo pipefail
build=$1 work=$2 demo=$3 sessions=$4

screens() {
  local home="$work/home-$3"
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" QT_QPA_PLATFORM=offscreen \
    QUENDARMETER_DB="$1" "$build/QuendarApp/QuendarMeter" --bench-screens --bench-scratch "$work" --log-root "$2" |
    grep -E '^bench (window|live|memory)'
}

# Yesterday's session, as a user's newest log is: lines older than the cube's refresh window would
# make the launch's scan reload the whole cube, which is a first scan's case, not a launch's.
"$build/tools/quendar-loggen" --out "$work/live-logs" --files 1 --days 1 --seed 9 >/dev/null || exit 1
echo "screen bench on the demo database (window phase first):"
screens "$demo" "$work/live-logs" demo

"$build/tools/quendar-loggen" --out "$work/sessions" --files "$sessions" --seed 5 >/dev/null || exit 1
HOME="$work/home-scan" XDG_CONFIG_HOME="$work/home-scan/config" XDG_DATA_HOME="$work/home-scan/data" \
  QUENDARMETER_DB="$work/sessions.sqlite" "$build/CommandLineTool/quendarmeter" scan --root "$work/sessions" >/dev/null ||
  exit 1
echo "screen bench on $sessions session logs:"
screens "$work/sessions.sqlite" "$work/sessions" sessions

rm -f "$work/first-scan.sqlite" "$work/first-scan.sqlite-wal" "$work/first-scan.sqlite-shm"
echo "screen bench on $sessions session logs, scanned first by the application:"
# Its window and live rows run beside the scan and say nothing of a launch: memory rows only.
screens "$work/first-scan.sqlite" "$work/sessions" first-scan | grep '^bench memory'
