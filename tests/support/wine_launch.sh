#!/usr/bin/env bash
# Runs a Windows program for ctest: WINE starts LAUNCHER (test_launcher.exe),
# which starts PROGRAM and records the exit code it ended with in the file
# named by VANDRAKE_LAUNCHER_STATUS before it ends itself. This script ends
# with that code.
#
# Usage: wine_launch.sh WINE LAUNCHER PROGRAM [ARGUMENTS...]
#
# Why: the Wine server kills a process whose Unix side has not gone half a
# second after its Windows side ended. On a busy machine that happens to
# the launcher too, after it has read and recorded the program's code: the
# status Wine's loader leaves is then a kill, not the code. Without a
# record (the launcher did not get that far), Wine's status stands.
set -u
if [ $# -lt 3 ]; then
  echo "wine_launch.sh: usage: wine_launch.sh WINE LAUNCHER PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi
wine="$1"; shift
status="$(mktemp "${TMPDIR:-/tmp}/vandrake-launch.XXXXXX")" || exit 2
trap 'rm -f "$status" "$status.part"' EXIT
VANDRAKE_LAUNCHER_STATUS="$status" "$wine" "$@"
rc=$?
code="$(cat "$status" 2>/dev/null)"
case "$code" in
  ''|*[!0-9-]*) ;;
  *) rc=$code ;;
esac
# The shell's status is the code's low byte, as Wine's loader ends with it.
exit $(( rc & 255 ))
