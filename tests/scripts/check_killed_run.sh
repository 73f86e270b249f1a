#!/usr/bin/env bash
# A test run killed outright (SIGKILL: a closed terminal, a job ended by its
# time limit) cannot stop what it started: its persistent Wine server, the
# desktop keeper and its virtual display stay. The next run of the same
# prefix must end them and finish, not wait for them for ever.
#
# Both runs are the run phase of scripts/test as it follows the build (the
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
  for p in ${FIRST_XVFB:-}; do kill "$p" 2>/dev/null || true; done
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

# 1. A run that holds the prefix, killed outright once its tests run.
setsid bash "$WORK/run.sh" "$WORK/first.ready" 600 > "$WORK/first.log" 2>&1 &
first=$!
for _ in $(seq 600); do [ -s "$WORK/first.ready" ] && break; kill -0 "$first" 2>/dev/null || break; sleep 0.5; done
[ -s "$WORK/first.ready" ] || { cat "$WORK/first.log"; fail "the first run did not start"; }
FIRST_XVFB="$(pgrep -P "$first" -x Xvfb || true)"
kill -KILL "$first"
wait "$first" 2>/dev/null
source "$ROOT/scripts/env.sh" && vd_find_wine || fail "no Wine"
WINEPREFIX="$VANDRAKE_BUILD_DIR/wineprefix" "$WINESERVER" -p >/dev/null 2>&1 &&
  fail "the killed run left no Wine server: this test shows nothing"

# 2. The next run finishes (within two minutes; it waited for ever before).
start=$SECONDS
timeout 120 bash "$WORK/run.sh" "$WORK/second.ready" 0 > "$WORK/second.log" 2>&1
rc=$?
cat "$WORK/second.log"
[ "$rc" = 124 ] && fail "the run after a killed one still waits after 120 s"
[ "$rc" = 0 ] || fail "the run after a killed one failed ($rc)"
echo "the run after a killed one finished in $((SECONDS - start)) s"

# 3. Nothing of the killed run is left: its display, its server.
for p in $FIRST_XVFB; do
  for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$p" 2>/dev/null && fail "the killed run's display (pid $p) still runs"
done
WINEPREFIX="$VANDRAKE_BUILD_DIR/wineprefix" "$WINESERVER" -p >/dev/null 2>&1 ||
  fail "a Wine server still runs in the prefix after the second run"
WINEPREFIX="$VANDRAKE_BUILD_DIR/wineprefix" "$WINESERVER" -k >/dev/null 2>&1 || true
[ -e "$VANDRAKE_BUILD_DIR/wineprefix/.vd_run" ] && fail "the second run left its claim on the prefix"
echo "PASS"
