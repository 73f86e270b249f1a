#!/usr/bin/env bash
# A test run killed outright (SIGKILL: a closed terminal, a job ended by its
# time limit) cannot stop what it started: its persistent Wine server, the
# desktop keeper and its virtual display stay. The next run of the same
# prefix must end them and finish, not wait for them for ever: a run started
# after the kill, and a run that was already waiting for the killed one.
#
# The runs are the run phase of scripts/test as it follows the build (the
# display, the prefix's Wine server and desktop, then the tests; here one
# Wine program), in a prefix of their own.
#
# Usage: check_killed_run.sh [ROOT]   (the repository; default: this file's)
set -uo pipefail
ROOT="$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../..}" && pwd)"
fail() { echo "FAIL: $*"; exit 1; }

[ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null || { echo "SKIP: Wine is not installed"; exit 77; }
command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is not installed"; exit 77; }

WORK="$(mktemp -d "${TMPDIR:-/tmp}/vandrake-killed.XXXXXX")"
export VANDRAKE_BUILD_DIR="$WORK/build" VANDRAKE_FORCE_XVFB=1 ROOT
mkdir -p "$VANDRAKE_BUILD_DIR"
cleanup() {
  # Whatever a failing run left in the test's own prefix.
  WINEPREFIX="$VANDRAKE_BUILD_DIR/wineprefix" "${WINESERVER:-/usr/lib/wine/wineserver}" -k >/dev/null 2>&1 || true
  for p in ${ALL_XVFB:-}; do kill "$p" 2>/dev/null || true; done
  # What else the killed runs started (their tests' sleep).
  for p in ${HOLDERS:-}; do kill -- "-$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

cat > "$WORK/run.sh" <<'EOF'
set -euo pipefail
source "$ROOT/scripts/env.sh"
vd_find_wine
trap vd_stop EXIT
trap "exit 130" INT
trap "exit 143" TERM
vd_display
vd_wine
"$WINE64" cmd.exe /c echo a test runs >/dev/null 2>&1 </dev/null
echo ready > "$1"
sleep "$2"
EOF

# A run that holds the prefix (its tests run until it is killed) as NAME;
# its pid in HOLDER, its display's in HOLDER_XVFB.
hold() {
  setsid bash "$WORK/run.sh" "$WORK/$1.ready" 600 > "$WORK/$1.log" 2>&1 &
  HOLDER=$!
  for _ in $(seq 600); do [ -s "$WORK/$1.ready" ] && break; kill -0 "$HOLDER" 2>/dev/null || break; sleep 0.5; done
  [ -s "$WORK/$1.ready" ] || { cat "$WORK/$1.log"; fail "the run $1 did not start"; }
  HOLDER_XVFB="$(pgrep -P "$HOLDER" -x Xvfb || true)"
  ALL_XVFB="$ALL_XVFB $HOLDER_XVFB"
  HOLDERS="$HOLDERS $HOLDER"
}
# Kills the run HOLDER outright; its Wine server stays.
kill_holder() {
  kill -KILL "$HOLDER"
  wait "$HOLDER" 2>/dev/null
  WINEPREFIX="$VANDRAKE_BUILD_DIR/wineprefix" "$WINESERVER" -p >/dev/null 2>&1 &&
    fail "the killed run left no Wine server: this test shows nothing"
}
# The run NAME finished (within two minutes; it waited for ever before),
# given its exit code.
finished() {
  cat "$WORK/$1.log"
  [ "$2" = 124 ] && fail "the run $1 still waits after 120 s"
  [ "$2" = 0 ] || fail "the run $1 failed ($2)"
}
# Nothing of the killed runs is left: their displays, their server, the claim.
nothing_left() {
  for p in $ALL_XVFB; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$p" 2>/dev/null && fail "a killed run's display (pid $p) still runs"
  done
  WINEPREFIX="$VANDRAKE_BUILD_DIR/wineprefix" "$WINESERVER" -p >/dev/null 2>&1 ||
    fail "a Wine server still runs in the prefix after the $1 run"
  WINEPREFIX="$VANDRAKE_BUILD_DIR/wineprefix" "$WINESERVER" -k >/dev/null 2>&1 || true
  [ -e "$VANDRAKE_BUILD_DIR/wineprefix/.vd_run" ] && fail "the $1 run left its claim on the prefix"
}
source "$ROOT/scripts/env.sh" && vd_find_wine || fail "no Wine"
ALL_XVFB="" HOLDERS=""

# 1. A run killed outright once its tests run; the next run then starts.
hold first
kill_holder
start=$SECONDS
timeout 120 bash "$WORK/run.sh" "$WORK/second.ready" 0 > "$WORK/second.log" 2>&1
finished second $?
echo "the run after a killed one finished in $((SECONDS - start)) s"
nothing_left second

# 2. A run that already waits for a live run when that run is killed.
hold third
timeout 120 bash "$WORK/run.sh" "$WORK/fourth.ready" 0 > "$WORK/fourth.log" 2>&1 &
waiter=$!
for _ in $(seq 600); do
  grep -q "waiting for the Wine programs" "$WORK/fourth.log" && break
  kill -0 "$waiter" 2>/dev/null || break
  sleep 0.2
done
grep -q "waiting for the Wine programs" "$WORK/fourth.log" ||
  { cat "$WORK/fourth.log"; fail "the fourth run did not wait for the third"; }
[ -s "$WORK/fourth.ready" ] && fail "the fourth run ran beside the third"
kill_holder
start=$SECONDS
wait "$waiter"
finished fourth $?
echo "the run waiting when the run it waited for was killed finished $((SECONDS - start)) s after the kill"
nothing_left fourth
echo "PASS"
