#pragma once
// The animation player of the 3D view. (Minimal form; the full player
// replaces it.)
#include "gui/dialog_box.h"

class d3d_window;
class anim_file;

class playback_box : public dialog_box {
public:
  // Creates the modeless player under the view and shows it.
  bool open(d3d_window* poView) { m_poD3DWindow = poView; return true; }
  // Ends the dialog (the view's close task).
  void close() {}
  void placeNextToD3DWindow() {}
  // Selects the first skeleton and animation, which loads them into the view.
  void selectStartup() {}
  // The button that plays and pauses (the event source of the Space key).
  window* getPlayButton() { return nullptr; }
  // The player's animation file, shared with the variant tree.
  anim_file* getAnimFile() { return nullptr; }

  d3d_window* m_poD3DWindow = nullptr;  // not owned
};

extern playback_box* g_poPlaybackBox;
