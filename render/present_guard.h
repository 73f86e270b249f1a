#pragma once
#include <windows.h>

// Keeps the view's frames apart from the interface thread's window changes
// where the system needs it: under Wine, whose X11 driver re-makes a window's
// surface inside an X error trap that holds the display while it syncs, and
// libX11 deadlocks when the thread presenting GL frames on that display reads
// an error meanwhile (Wine's driver ignores a steady stream of them). There,
// a top-level window of the interface thread that is made, moved, resized,
// shown or hidden waits for the frame being presented, and no frame starts
// until the change is done (or half a second has passed). Elsewhere nothing
// is held.
namespace present_guard {

// Whether the program runs under Wine rather than Windows.
bool runsUnderWine();

// On the interface thread, before its first frame: watches its windows.
// Further calls do nothing.
void install();

// On the drawing thread, around a frame and until the renderer has drawn it.
// begin() is false while a window change holds the frames: draw nothing now.
bool begin();
void end();

}  // namespace present_guard
