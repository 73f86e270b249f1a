#!/usr/bin/env bash
# wine_launch.sh and test_launcher.exe: an entry ends with the code its
# program ended with, also when Wine kills the launcher after it recorded
# the code, and with Wine's status when there is no record.
#
# Usage: check_wine_launch.sh WINE_LAUNCH WINE LAUNCHER
set -u
launch="$1" wine="$2" launcher="$3"
work="$(mktemp -d "${TMPDIR:-/tmp}/vandrake-check-launch.XXXXXX")" || exit 2
trap 'rm -rf "$work"' EXIT
failures=0
expect() {  # expect WHAT WANTED GOT
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: $3, expected $2"
    failures=$((failures + 1))
  else
    echo "ok: $1: $3"
  fi
}

# The launcher records the program's code, and the entry ends with it.
VANDRAKE_LAUNCHER_STATUS="$work/status" "$wine" "$launcher" cmd.exe /c "exit 7" </dev/null
expect "the launcher's record of cmd /c exit 7" 7 "$(cat "$work/status" 2>/dev/null)"
for code in 0 7; do
  bash "$launch" "$wine" "$launcher" cmd.exe /c "exit $code" </dev/null
  expect "an entry whose program ends with $code" "$code" "$?"
done

# A stand-in for Wine's loader that records a code (when CODE is set) and is
# then killed, as the Wine server kills a launcher slow to go, or ends with
# EXIT.
cat > "$work/wine" <<'FAKE'
#!/usr/bin/env bash
if [ -n "${CODE:-}" ]; then printf '%s' "$CODE" > "$VANDRAKE_LAUNCHER_STATUS.part" &&
  mv "$VANDRAKE_LAUNCHER_STATUS.part" "$VANDRAKE_LAUNCHER_STATUS"; fi
[ -n "${EXIT:-}" ] && exit "$EXIT"
kill -KILL $$
FAKE
chmod +x "$work/wine"
while IFS='|' read -r what code exit wanted; do
  TMPDIR="$work" CODE="$code" EXIT="$exit" bash "$launch" "$work/wine" launcher.exe program.exe
  expect "$what" "$wanted" "$?"
done <<'CASES'
passed, then killed|0||0
failed, then killed|3||3
crashed (0xC0000005), then killed|3221225477||5
killed before the record|||137
no record, Wine ends with 2||2|2
CASES
[ -z "$(ls -A "$work" | grep launch)" ] || { echo "FAIL: status files left behind"; failures=$((failures + 1)); }
exit $(( failures > 0 ))
