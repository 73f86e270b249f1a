# Shared by scripts/run and scripts/test: the build folder, the Wine prefix and
# the virtual display. Source it; it defines functions and variables only.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${VANDRAKE_BUILD_DIR:-$ROOT/build}"
# The cross-built dependencies (scripts/setup makes them); several build
# folders may share one.
export VANDRAKE_DEPS_DIR="${VANDRAKE_DEPS_DIR:-$ROOT/build/deps}"
# Wine is looked up only once scripts/setup has run (vd_find_wine): on a fresh
# machine it is not there yet when this file is sourced.
WINE64=""
export WINEPREFIX="$BUILD/wineprefix"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko install prompts in a fresh prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Wine names the files on Linux in the locale's character set: without a
# UTF-8 one, no file or folder named outside ASCII can be opened or made.
if [ "$(locale charmap 2>/dev/null)" != "UTF-8" ]; then export LC_ALL=C.UTF-8; fi
XVFB_PID=""
WINESERVER_STARTED=""

vd_find_wine() {
  # Debian keeps the 64-bit loader outside PATH, in /usr/lib/wine.
  local lib="${VANDRAKE_WINE_LIBDIR:-/usr/lib/wine}"
  WINE64="$(command -v "$lib/wine64" || command -v wine64 || command -v wine || true)"
  WINESERVER="$(command -v "$lib/wineserver" || command -v wineserver || true)"
  if [ -z "$WINE64" ] || [ -z "$WINESERVER" ]; then
    echo "Wine is not installed (scripts/setup installs it: packages wine and wine64)" >&2
    return 1
  fi
  export WINESERVER
}

vd_build() {
  "$ROOT/scripts/setup"
  vd_find_wine
  # VANDRAKE_SUBSYSTEMS="formats;gui" narrows the build to those folders and
  # the ones they build on; unset, every subsystem is built (also in a folder
  # narrowed before).
  local subs="${VANDRAKE_SUBSYSTEMS:-platform;foundation;formats;pack;gui;render;fbx;app}"
  mkdir -p "$BUILD"
  local rc=0
  # The Wine found above runs the tests (a folder configured before Wine was
  # installed would otherwise keep "not found").
  echo "build: configuring $BUILD"
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVANDRAKE_SUBSYSTEMS="$subs" -DVANDRAKE_DEPS_DIR="$VANDRAKE_DEPS_DIR" \
    -DVANDRAKE_WINE="$WINE64" > "$BUILD/configure.log" 2>&1 || rc=$?
  if [ "$rc" != 0 ]; then
    tail -40 "$BUILD/configure.log" >&2
    echo "configuring failed (full output: $BUILD/configure.log)" >&2
    return "$rc"
  fi
  echo "build: compiling (output: $BUILD/build.log)"
  cmake --build "$BUILD" -j"$(nproc)" -- --no-print-directory > "$BUILD/build.log" 2>&1 || rc=$?
  if [ "$rc" != 0 ]; then
    grep -vE '^\[ *[0-9]+%\]' "$BUILD/build.log" | tail -60 >&2
    echo "build failed (full output: $BUILD/build.log)" >&2
    return "$rc"
  fi
}

# A display for Wine's windows: the user's, or a virtual one of our own.
vd_display() {
  if [ -n "${DISPLAY:-}" ] && [ -z "${VANDRAKE_FORCE_XVFB:-}" ]; then return 0; fi
  local f; f="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$f" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do [ -s "$f" ] && break; sleep 0.1; done
  export DISPLAY=":$(tr -d '\n' < "$f")"
  rm -f "$f"
  # An empty resource database for the display, as a desktop session has.
  export XENVIRONMENT="$ROOT/scripts/x-resources"
}

# The run that holds the prefix: "pid start-time display-server-pid" in a
# file of the prefix, written before its Wine server starts and removed by
# vd_stop. A run killed outright (SIGKILL) leaves the file, its persistent
# Wine server, the desktop keeper and its virtual display behind.
VD_RUN_FILE_NAME=".vd_run"

# The start time of a process (field 22 of /proc/PID/stat), "" when there is
# no such process. With the pid it names one process, never a later one that
# got the same pid.
vd_start_time() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 0
  stat="${stat##*) }"
  # After the name: state is field 3, so the start time is the 20th word.
  set -- $stat
  echo "${20:-}"
}

# Ends what a run killed outright left in this prefix: its Wine server with
# every Wine program of the prefix (the desktop keeper among them), and its
# virtual display. Nothing is done while that run still lives.
vd_end_dead_run() {
  local file="$WINEPREFIX/$VD_RUN_FILE_NAME" pid start xvfb xvfb_start
  [ -f "$file" ] || return 0
  read -r pid start xvfb xvfb_start < "$file" || true
  if [ -n "${pid:-}" ] && [ -n "${start:-}" ] && [ "$(vd_start_time "$pid")" = "$start" ]; then return 0; fi
  echo "wine: ending what a run that was killed left in $WINEPREFIX" >&2
  "$WINESERVER" -k >/dev/null 2>&1 || true
  if [ -n "${xvfb:-}" ] && [ -n "${xvfb_start:-}" ] && [ "$(vd_start_time "$xvfb")" = "$xvfb_start" ]; then
    kill "$xvfb" 2>/dev/null || true
  fi
  rm -f "$file"
}

# The prefix's Wine server, made persistent before anything runs in it, and
# the desktop kept for the whole run.
vd_wine() {
  mkdir -p "$WINEPREFIX"
  vd_end_dead_run
  # A server that ends with its last program (the kind a wine command starts,
  # and the kind that makes a fresh prefix) shuts the prefix down whenever no
  # program runs for a moment: a test started then connects to a server on
  # its way out and is killed with it, without a line of output. Only a
  # server not yet running can be made persistent: one that runs (other Wine
  # programs of this prefix, such as an open scripts/run) is waited for.
  local me="${BASHPID:-$$}"
  local owner="$me $(vd_start_time "$me") ${XVFB_PID:-} ${XVFB_PID:+$(vd_start_time "$XVFB_PID")}"
  # Claimed before the server starts (a run killed right after starting it
  # is then known), unless a live run holds the prefix: that one is waited
  # for below, and the claim follows.
  # The server that runs is waited for a second at a time, the claim looked
  # at again each time: a run that holds the prefix and is killed outright
  # while we wait leaves a server that never ends, and that is ended here.
  local said="" ended=0
  while :; do
    [ -f "$WINEPREFIX/$VD_RUN_FILE_NAME" ] || echo "$owner" > "$WINEPREFIX/$VD_RUN_FILE_NAME"
    "$WINESERVER" -p >/dev/null 2>&1 && break
    if [ -z "$said" ]; then
      echo "wine: waiting for the Wine programs running in $WINEPREFIX to end" \
           "(WINEPREFIX=$WINEPREFIX $WINESERVER -k ends them)" >&2
      said=1
    fi
    # At once when no server runs: a server that cannot be started at all
    # is told apart from one that runs.
    if timeout 1 "$WINESERVER" -w >/dev/null 2>&1; then
      if [ $((ended += 1)) -ge 5 ]; then
        echo "wine: the Wine server of $WINEPREFIX cannot be started" >&2
        return 1
      fi
    else
      ended=0
    fi
    vd_end_dead_run
  done
  WINESERVER_STARTED=1
  echo "$owner" > "$WINEPREFIX/$VD_RUN_FILE_NAME"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$WINE64" wineboot -i >/dev/null 2>&1 </dev/null || true
  fi
  # Start Wine's own background processes now, detached from our output:
  # started by the first test they would hold ctest's output pipe open.
  "$WINE64" wineboot >/dev/null 2>&1 </dev/null || true
  # A program of ours stays on the desktop until the server ends: the
  # desktop's process quits a second after the last other program leaves it,
  # and the next program to need a desktop starts a new one as its own child,
  # which holds that program's output; ctest would then take a test for
  # running until that desktop quits again. The program is cmd reading a
  # pipe that never ends (a FIFO opened for reading and writing).
  local fifo="$WINEPREFIX/.vd_desktop_keeper"
  rm -f "$fifo" && mkfifo "$fifo"
  "$WINE64" cmd.exe /q /k <>"$fifo" >/dev/null 2>&1 &
  # The desktop's process too, detached like the others.
  "$WINE64" explorer.exe /desktop >/dev/null 2>&1 </dev/null &
  # Returns once the desktop is there.
  "$WINE64" rundll32.exe user32.dll,GetDesktopWindow >/dev/null 2>&1 </dev/null || true
}

vd_stop() {
  if [ -n "$WINESERVER_STARTED" ] && [ -n "${WINESERVER:-}" ]; then
    "$WINESERVER" -k >/dev/null 2>&1 || true
    rm -f "$WINEPREFIX/$VD_RUN_FILE_NAME"
  fi
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
}
