#!/usr/bin/env bash
# Checks the README's commands the way they fail in practice: on a machine
# without Wine, and in a lone clone of the repository (nothing beside it).
#
# A clone of the repository (with the working tree's changes to tracked files)
# goes into a fresh folder. Its scripts/test then runs, narrowed to a few
# subsystems, with a PATH on which Wine, apt-get and dpkg-query are our own
# stand-ins: dpkg-query reports the Wine packages missing until the stand-in
# apt-get, which records every call, "installs" them by making this machine's
# Wine visible. The run must ask to install the Wine packages, say what it
# does, and pass its tests, reading the real files from inside the clone.
# Before it, every subsystem named alone in VANDRAKE_SUBSYSTEMS must configure.
#
# Usage: check_commands.sh [ROOT]   (the repository; default: this file's)
set -uo pipefail
ROOT="$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../..}" && pwd)"
REAL_WINE_LIB=/usr/lib/wine
fail() { echo "FAIL: $*"; exit 1; }

[ -x "$REAL_WINE_LIB/wine64" ] || { echo "SKIP: no Wine in $REAL_WINE_LIB to stand in for an install"; exit 77; }
command -v git >/dev/null || { echo "SKIP: git is not installed"; exit 77; }

WORK="$(mktemp -d "${TMPDIR:-/tmp}/vandrake-check.XXXXXX")"
cleanup() { rm -rf "$WORK"; }
trap cleanup EXIT

# 1. The lone clone: the checked-out commit plus the working tree's changes to
#    tracked files.
source "$(dirname "${BASH_SOURCE[0]}")/lone_clone.sh"
why="$(lone_clone "$ROOT" "$WORK/repo")" || fail "$why"
[ ! -e "$WORK/shared" ] || fail "the clone's folder has a shared folder beside it"

# 2. A PATH without Wine: every program of /usr/bin except Wine's, apt-get and
#    dpkg-query, which get stand-ins; sudo runs its command with this PATH.
BIN="$WORK/bin"
mkdir -p "$BIN" "$WORK/winelib"
for f in /usr/bin/* /usr/sbin/*; do
  n="$(basename "$f")"
  case "$n" in wine*|apt-get|dpkg-query|sudo) continue ;; esac
  [ -e "$BIN/$n" ] || ln -s "$f" "$BIN/$n"
done
cat > "$BIN/dpkg-query" <<STUB
#!/usr/bin/env bash
# Every package is installed, except Wine's until apt-get has "installed" them.
pkg="\${@: -1}"
case "\$pkg" in
  wine|wine64) [ -e "$WORK/winelib/wine64" ] || exit 1 ;;
esac
printf 'install ok installed'
STUB
cat > "$BIN/apt-get" <<STUB
#!/usr/bin/env bash
echo "apt-get \$*" >> "$WORK/apt-get.calls"
# A failing step, when asked for: the user must see this text.
if [ -n "\${FAIL_APT_STEP:-}" ] && [[ " \$* " == *" \$FAIL_APT_STEP "* ]]; then
  echo "E: stand-in failure of apt-get \$FAIL_APT_STEP" >&2
  exit 100
fi
case " \$* " in
  *" install "*)
    for p in "\$@"; do
      case "\$p" in wine|wine64)
        ln -sf "$REAL_WINE_LIB/wine64" "$WORK/winelib/wine64"
        ln -sf "$REAL_WINE_LIB/wineserver" "$WORK/winelib/wineserver" ;;
      esac
    done ;;
esac
exit 0
STUB
printf '#!/usr/bin/env bash\nexec "$@"\n' > "$BIN/sudo"
chmod +x "$BIN/dpkg-query" "$BIN/apt-get" "$BIN/sudo"
PATH="$BIN" command -v wine >/dev/null 2>&1 && fail "wine is still on the stand-in PATH"

# 3. A failing step shows why: its own output, not only that it failed. The
#    installation fails first; then, with every package there, the fetch of
#    the pugixml sources (a dependency folder that lacks only pugixml).
mkdir -p "$WORK/faildeps/lib" && : > "$WORK/faildeps/lib/libgtest.a"
for c in "install|setup: apt-get install failed" "source|setup: fetching the pugixml source package failed"; do
  step="${c%%|*}"; expect="${c#*|}"
  [ "$step" = source ] && mkdir -p "$WORK/winelib" && ln -sf "$REAL_WINE_LIB/wine64" "$WORK/winelib/wine64"
  env -i HOME="$WORK" PATH="$BIN" TMPDIR="$WORK" FAIL_APT_STEP="$step" VANDRAKE_DEPS_DIR="$WORK/faildeps" \
    "$WORK/repo/scripts/setup" > "$WORK/fail.txt" 2>&1
  frc=$?
  [ "$frc" != 0 ] || fail "setup passed over a failing apt-get $step"
  grep -qF "$expect" "$WORK/fail.txt" || { cat "$WORK/fail.txt"; fail "setup did not say which step failed ($step)"; }
  grep -qF "E: stand-in failure of apt-get $step" "$WORK/fail.txt" ||
    { cat "$WORK/fail.txt"; fail "setup hid the output of the failing step ($step)"; }
done
rm -f "$WORK/winelib/wine64" "$WORK/apt-get.calls"
echo "check: a failing setup step shows its own output"

# The dependencies already built for this repository are reused (they are
# build products, not part of the clone).
DEPS="${VANDRAKE_DEPS_DIR:-$ROOT/build/deps}"
[ -f "$DEPS/lib/libgtest.a" ] || DEPS="$WORK/repo/build/deps"

# 4. Every narrowing configures: each subsystem named alone brings the ones
#    it builds on. The next step builds and tests one of them.
for sub in platform foundation formats pack gui render fbx app; do
  cmake -S "$WORK/repo" -B "$WORK/narrow" -DCMAKE_TOOLCHAIN_FILE="$WORK/repo/cmake/mingw-w64-x86_64.cmake" \
    -DVANDRAKE_SUBSYSTEMS="$sub" -DVANDRAKE_DEPS_DIR="$DEPS" > "$WORK/narrow.txt" 2>&1 ||
    { tail -20 "$WORK/narrow.txt"; fail "VANDRAKE_SUBSYSTEMS=$sub does not configure"; }
done
rm -rf "$WORK/narrow"
echo "check: every subsystem alone configures"

# 5. The README's command, narrowed to the archives (and what they build on).
echo "check: scripts/test in a lone clone ($WORK/repo) on a PATH without Wine"
env -i HOME="$WORK" PATH="$BIN" TMPDIR="$WORK" TERM=dumb \
  VANDRAKE_WINE_LIBDIR="$WORK/winelib" VANDRAKE_DEPS_DIR="$DEPS" VANDRAKE_SUBSYSTEMS="pack" \
  "$WORK/repo/scripts/test" -R "^test_(foundation|formats|pack)$" > "$WORK/out.txt" 2>&1
rc=$?
sed 's/^/  | /' "$WORK/out.txt" | tail -40
echo "check: apt-get was called as:"
sed 's/^/  | /' "$WORK/apt-get.calls" 2>/dev/null || echo "  | (never)"

# 6. What must have happened.
ok=1
[ "$rc" = 0 ] || { echo "FAIL: scripts/test ended with $rc"; ok=0; }
grep -qE '^apt-get .*install.* wine( |$)' "$WORK/apt-get.calls" 2>/dev/null &&
  grep -qE '^apt-get .*install.* wine64( |$)' "$WORK/apt-get.calls" ||
  { echo "FAIL: setup did not ask apt-get to install wine and wine64"; ok=0; }
grep -q '^setup: installing .*wine' "$WORK/out.txt" || { echo "FAIL: setup did not say what it installs"; ok=0; }
grep -q '^build: compiling' "$WORK/out.txt" || { echo "FAIL: the build did not say what it does"; ok=0; }
grep -q '100% tests passed' "$WORK/out.txt" || { echo "FAIL: the clone's tests did not all pass"; ok=0; }
grep -qE 'test_formats .*Passed' "$WORK/out.txt" || { echo "FAIL: the format tests (real files) did not run"; ok=0; }
grep -qE 'test_pack .*Passed' "$WORK/out.txt" || { echo "FAIL: the archive tests did not run"; ok=0; }
[ "$ok" = 1 ] || exit 1
echo "PASS: a lone clone without Wine installs it, builds and passes"
