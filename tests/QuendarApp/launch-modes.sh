#!/usr/bin/env bash
# Runs a launch mode of the built application as a user would, in a home, data, config and
# temporary folder of its own, and checks its lines and exit status.
#   launch-modes.sh self-check <QuendarMeter> <expected PASS lines>
#   launch-modes.sh system-check <QuendarMeter>
set -u

mode=$1
app=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data TMPDIR=$scratch/tmp
export XDG_RUNTIME_DIR=$scratch/run QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY QUENDARMETER_TRACE
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$TMPDIR" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

failures=0
fail() {
    echo "not as expected: $*"
    failures=$((failures + 1))
}

# Runs the application; its standard output goes to $out, its status to $status.
launch() {
    out=$("$app" "$@" 2>"$scratch/stderr")
    status=$?
}

expect_status() {
    [ "$status" -eq "$1" ] || fail "$2: exit status $status, expected $1"
}

expect_line() {
    grep -qxF -- "$1" <<<"$out" || fail "no line \"$1\""
}

case $mode in
self-check)
    expected=$3
    # The user's database must stay as it is.
    export QUENDARMETER_DB=$scratch/user/usage.sqlite
    mkdir -p "$scratch/user"
    printf 'not a database' >"$QUENDARMETER_DB"

    launch --self-check
    expect_status 0 "--self-check"
    passes=$(grep -c '^PASS ' <<<"$out")
    [ "$passes" -eq "$expected" ] || fail "$passes PASS lines, expected $expected"
    grep '^FAIL ' <<<"$out"
    [ "$(head -n 1 <<<"$out" | cut -c1-26)" = "setup: demo database with " ] || fail "first line: $(head -n 1 <<<"$out")"
    [ "$(sed -n 2p <<<"$out")" = "PASS catalog has models" ] || fail "second line: $(sed -n 2p <<<"$out")"
    [ "$(sed -n 5p <<<"$out")" = "PASS 30d: overview days contiguous" ] || fail "fifth line: $(sed -n 5p <<<"$out")"
    [ "$(grep '^PASS ' <<<"$out" | tail -n 1)" = "PASS backup written and replaceable" ] || fail "last check"
    [ "$(tail -n 1 <<<"$out")" = "$expected passed, 0 failed" ] || fail "summary: $(tail -n 1 <<<"$out")"
    [ ! -s "$scratch/stderr" ] || fail "standard error: $(cat "$scratch/stderr")"
    [ "$(cat "$QUENDARMETER_DB")" = "not a database" ] || fail "the database named by QUENDARMETER_DB changed"
    ! ls "$TMPDIR" | grep -q '^quendarmeter-selfcheck-' || fail "a self-check folder remains"

    # A temporary directory that is a file: one setup failure line.
    printf 'x' >"$scratch/file"
    TMPDIR=$scratch/file launch --self-check
    expect_status 1 "--self-check with TMPDIR a file"
    [ "$(wc -l <<<"$out")" -eq 1 ] && [ "${out:0:12}" = "FAIL setup: " ] || fail "setup failure output: $out"
    ;;
system-check)
    launch --login-item status
    expect_status 0 "--login-item status"
    [ "$out" = $'login item status before: not registered\nlogin item status after: not registered' ] ||
        fail "status output: $out"

    launch --login-item register
    expect_status 0 "--login-item register"
    [ "$(tail -n 1 <<<"$out")" = "login item status after: enabled" ] || fail "register output: $out"
    [ -f "$XDG_CONFIG_HOME/autostart/org.quendar.QuendarMeter.desktop" ] || fail "no autostart entry"

    launch --login-item Register
    expect_status 64 "--login-item Register"
    expect_line "unknown action Register; use status, register or unregister"

    launch --login-item unregister
    expect_status 0 "--login-item unregister"
    [ "$(tail -n 1 <<<"$out")" = "login item status after: not registered" ] || fail "unregister output: $out"

    # The window without a display: a plain error, not Qt's abort.
    QT_QPA_PLATFORM= launch
    expect_status 1 "the window without a display"
    grep -q '^QuendarMeter: no display to open the window on' "$scratch/stderr" || fail "no-display message: $(cat "$scratch/stderr")"
    [ ! -e "$XDG_DATA_HOME/QuendarMeter" ] || fail "a data folder was made without a window"

    # A file-size limit (ulimit -f, in KiB) fails a write as a full disk would: reported, not a kill.
    out=$( (ulimit -f 1 && exec "$app" --export-icon "$scratch/icon") 2>"$scratch/stderr")
    status=$?
    expect_status 1 "--export-icon under ulimit -f 1"
    # The reason is Qt's, which has none for a write that stopped part-way.
    grep -qF "icon export failed: could not write $scratch/icon/icon_1024.png: " "$scratch/stderr" ||
        fail "icon export under a file-size limit: $(cat "$scratch/stderr")"

    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/qm-test-bus launch --test-notification
    expect_status 1 "--test-notification without a session bus"
    grep -q '^test notification: not sent — ' <<<"$out" || fail "notification output: $out"
    ;;
*)
    echo "unknown mode $mode"
    exit 2
    ;;
esac

if [ "$failures" -ne 0 ]; then
    echo "--- output ---"
    echo "$out"
    exit 1
fi
echo "$mode: as expected"
