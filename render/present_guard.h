#pragma once
#include <functional>
#include <windows.h>

// Keeps the view's frames apart from window changes where the system needs
// it: under Wine, whose X11 driver re-makes a top-level window's surface
// inside an X error trap that holds the display while it syncs, and libX11
// deadlocks when the thread presenting GL frames on that display reads an
// error meanwhile (Wine's driver ignores a steady stream of them). There,
// while the guard is installed, a top-level window that the interface thread
// or any thread the program starts makes, moves, resizes, shows or hides
// first waits for the frame in flight to be drawn (kFrameWaitMilliseconds at
// most), and no frame starts from
// then until that thread takes its next message: a change made inside
// another, or the next one of the same message, waits for no frame and ends
// no hold. Elsewhere nothing is hooked or held.
namespace present_guard {

// Whether the program runs under Wine rather than Windows.
bool runsUnderWine();

// On the interface thread when the view opens, before its first frame:
// watches the windows of this thread and of every thread the program starts
// from now on (through the thread registry). frameDrawn answers, without
// blocking, whether the frame in flight has been drawn: a change waiting for
// it asks, since the drawing thread cannot look while the changing thread
// holds a lock it needs. A second call before uninstall does nothing.
void install(std::function<bool()> frameDrawn);
// On the same thread once the view has closed: its hooks go, and nothing
// holds or waits any more. A thread started meanwhile keeps its hooks, idle,
// until it ends.
void uninstall();

// On the drawing thread: begin() before a frame (false while a change holds
// the frames: draw nothing now), end() once the renderer has drawn it, or
// when it was not presented.
bool begin();
void end();

// A thread that goes on with other work after a change (no message loop to
// come back to) holds the frames at most this long after its latest change.
constexpr DWORD kStaleChangeMilliseconds = 1000;
// A change waits at most this long for the frame in flight to be drawn.
constexpr DWORD kFrameWaitMilliseconds = 2000;

}  // namespace present_guard
