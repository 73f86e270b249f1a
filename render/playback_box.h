#pragma once
// The animation player of the 3D view: a modeless dialog (template
// IDD_PLAYBACK) that finds the shown model's skeleton in the mounted archives,
// lists the animations made for it (and those converted from FBX on disk),
// loads the chosen one into the view, and plays, pauses and steps it.
#include <atomic>
#include <memory>
#include <string>
#include <vector>
#include "foundation/pack_file_node.h"
#include "gui/button.h"
#include "gui/combo_box.h"
#include "gui/dialog_box.h"
#include "gui/edit_box.h"
#include "gui/simple_controls.h"

class d3d_window;
class anim_file;

// Entry shown last in the animation list: choosing it shows the bind pose.
extern const char* const PLAYER_BIND_POSE_ENTRY;

class playback_box : public dialog_box {
public:
  playback_box();
  ~playback_box() override;

  // Creates the modeless player owned by the view and shows it beside the
  // view; its initialisation fills the lists. False when it cannot be made.
  bool open(d3d_window* poView);
  // Destroys the player's window (the object stays for the next open).
  void close();
  // Over the bottom of the view's client area, centred.
  void placeNextToD3DWindow();
  // Selects the first skeleton and animation, which loads them into the view.
  void selectStartup();
  // The button that plays and pauses (the event source of the Space key).
  window* getPlayButton() { return &m_oPlay; }
  // The skeleton found, shared with the variant tree (its bone names).
  anim_file* getAnimFile() { return m_poSkeletonReader.get(); }
  // The progress bar of the open player, or null; safe from any thread.
  static HWND getProgressBar() { return sm_hProgressBar.load(); }

  // Fills both lists (see fillLists); true, or false after the archive read
  // error.
  bool onDialogInit(LPARAM param) override;
  // Empties and fills both lists for the current skeleton id. False when the
  // view is missing or an archive entry cannot be read.
  bool fillLists();
  // Shows the compatible animations whose lower-cased names contain every
  // word of the filter (all of them for an empty filter).
  void filterAnimations(const std::string& strFilter);
  // Loads the chosen skeleton and animation into the view and sets the
  // progress bar's range to the animation's frames.
  void applySelection();
  // The skeleton id searched for: the variant tree's, else the view's model's.
  std::string getSkeletonId();
  // Before the archives are freed: both lists and the compatible animations
  // go (they are archive entries).
  void forgetArchiveEntries();
  // After the archives are mounted again: the lists from the new ones.
  void refillFromArchives();

  LRESULT onCommand(unsigned code, unsigned id, LPARAM lParam) override;
  void onNotifyFrom(window* poSource, NMHDR* nm) override;
  LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  LRESULT onKeyDown(unsigned key, unsigned flags) override;
  // Enter in the animation list's edit field applies the filter there.
  bool wantsKeyMessage(const MSG& msg) override;

  std::unique_ptr<anim_file> m_poSkeletonReader;
  combo_box_ex<pack_file_node*> m_oSkeletons;
  combo_box_ex<pack_file_node*> m_oAnimations;
  edit_box* m_poEdit = nullptr;  // the edit field of the animation list
  button m_oFirst, m_oStepBack, m_oPlay, m_oStepForward, m_oLast, m_oLoad, m_oExport;
  progress_bar m_oProgress;
  d3d_window* m_poD3DWindow = nullptr;  // not owned
  std::string m_strFilter;
  std::vector<pack_file_node*> m_vecCompatible;  // in the order found
  // Disk entries of converted animations (owned; rebuilt at each fill).
  std::vector<std::unique_ptr<pack_file_node>> m_vecDiskNodes;

private:
  POINT m_ptDrag{};
  bool m_bDragging = false;
  static std::atomic<HWND> sm_hProgressBar;
};

// The player made last (null when none); the skeleton clock sets its
// progress bar through getProgressBar.
extern playback_box* g_poPlaybackBox;

// The words of text split at spaces; runs of spaces give no empty words.
std::vector<std::string> splitWords(const std::string& text);
// Size of a file on disk in bytes, 0 when it cannot be opened.
u64 getFileSizeOnDisk(const std::string& path);
