#!/usr/bin/env bash
# The whole suite as a new user first runs it, on a busy machine: each run is
# scripts/test in a lone clone of its own (the checked-out commit plus the
# working tree's changes to tracked files), so with a fresh build folder, a
# fresh Wine prefix and a virtual display of its own. Two runs go side by
# side; then one runs pinned to two processors with a busy loop on each of
# them. Prints each run's result (its ctest summary and the entries that
# failed) and answers 0 only when every run passed every entry.
#
# Usage: fresh_suite.sh [--only side|pinned] [ROOT] [-- CTEST ARGS...]
#   --only   the side-by-side pair or the pinned run alone
#   ROOT     the repository (default: this file's)
#   after -- arguments for ctest, such as -R test_render (default: all)
# The cross-built dependencies are reused (VANDRAKE_DEPS_DIR, default
# ROOT/build/deps): they are build products, not part of a clone. Each run's
# whole output and ctest's log stay in the output folder it names
# (FRESH_SUITE_OUT, default a new folder under TMPDIR); the clones are
# removed unless FRESH_SUITE_KEEP=1.
set -uo pipefail
only=""
ctest_args=()
ROOT=""
while [ $# -gt 0 ]; do
  case "$1" in
    --only) only="$2"; shift 2 ;;
    --) shift; ctest_args=("$@"); break ;;
    *) ROOT="$1"; shift ;;
  esac
done
case "$only" in ""|side|pinned) ;; *) echo "fresh_suite.sh: --only takes side or pinned" >&2; exit 2 ;; esac
ROOT="$(cd "${ROOT:-$(dirname "${BASH_SOURCE[0]}")/../..}" && pwd)"
source "$(dirname "${BASH_SOURCE[0]}")/lone_clone.sh"
DEPS="${VANDRAKE_DEPS_DIR:-$ROOT/build/deps}"
OUT="${FRESH_SUITE_OUT:-$(mktemp -d "${TMPDIR:-/tmp}/vandrake-fresh-suite.XXXXXX")}"
mkdir -p "$OUT"
busy=()
cleanup() {
  local p
  for p in "${busy[@]}"; do kill "$p" 2>/dev/null; done
  if [ -z "${FRESH_SUITE_KEEP:-}" ]; then
    for p in "$OUT"/*/repo; do [ -d "$p" ] && rm -rf "$p"; done
  fi
}
trap cleanup EXIT
trap "exit 130" INT
trap "exit 143" TERM

# run NAME [PREFIX COMMAND...]: scripts/test in a new clone under OUT/NAME,
# started through the prefix command (taskset) when one is given. The
# display is always a virtual one of the run's own: runs side by side must
# not take each other's focus and keys.
run() {
  local name="$1"; shift
  local dir="$OUT/$name" why
  mkdir -p "$dir"
  if ! why="$(lone_clone "$ROOT" "$dir/repo")"; then
    echo "$why" > "$dir/output.txt"
    echo 1 > "$dir/rc"
    return
  fi
  local start=$SECONDS rc=0
  env -u DISPLAY -u VANDRAKE_BUILD_DIR VANDRAKE_FORCE_XVFB=1 VANDRAKE_DEPS_DIR="$DEPS" \
    "$@" "$dir/repo/scripts/test" "${ctest_args[@]}" > "$dir/output.txt" 2>&1 < /dev/null || rc=$?
  echo "$rc" > "$dir/rc"
  echo $((SECONDS - start)) > "$dir/seconds"
  cp "$dir/repo/build/Testing/Temporary/LastTest.log" "$dir/" 2>/dev/null || true
}

# One line per run, then the entries that failed with ctest's reason.
report() {
  local name="$1" dir="$OUT/$1" rc summary
  rc="$(cat "$dir/rc" 2>/dev/null || echo "?")"
  summary="$(grep -E '^[0-9]+% tests passed' "$dir/output.txt" | tail -1)"
  if [ "$rc" = 0 ] && [[ "$summary" == "100% tests passed"* ]]; then
    echo "run $name: PASS: $summary ($(cat "$dir/seconds") s)"
    return 0
  fi
  echo "run $name: FAIL (scripts/test exited $rc): ${summary:-no ctest summary}"
  sed -n '/The following tests FAILED:/,$p' "$dir/output.txt" | sed -n '2,$p' | grep -E '^[[:space:]]+[0-9]+ - ' |
    sed 's/^[[:space:]]*/  failed: /'
  [ -n "$summary" ] || tail -20 "$dir/output.txt" | sed 's/^/  | /'
  echo "  output: $dir/output.txt"
  return 1
}

names=()
if [ "$only" != pinned ]; then
  echo "fresh suite: two runs side by side (output in $OUT)"
  run side1 &
  p1=$!
  run side2 &
  p2=$!
  wait "$p1" "$p2"
  names+=(side1 side2)
fi
if [ "$only" != side ]; then
  echo "fresh suite: one run pinned to processors 0 and 1, each kept busy by a loop"
  for cpu in 0 1; do
    taskset -c "$cpu" bash -c 'while :; do :; done' &
    busy+=($!)
  done
  run pinned taskset -c 0,1
  for p in "${busy[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  busy=()
  names+=(pinned)
fi
ok=0
for n in "${names[@]}"; do report "$n" || ok=1; done
exit "$ok"
