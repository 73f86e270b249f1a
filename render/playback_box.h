#pragma once
// The animation player of the 3D view: a modeless dialog (template
// IDD_PLAYBACK) that finds the shown model's skeleton in the mounted archives,
// lists the animations made for it (and those converted from FBX on disk),
// loads the chosen one into the view, and plays, pauses and steps it.
//
// The skeleton is found on the user-interface thread from the archive index.
// The animations are found by reading the header of every ".anim" entry: a
// game's data holds hundreds of thousands of them, so a search thread reads
// them (one open file per archive) and hands what it finds to the dialog,
// which fills its list while the view is already drawing and answering input.
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "foundation/pack_file_node.h"
#include "foundation/thread_class.h"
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
  // Selects the first skeleton and animation, which loads them into the view;
  // while the animations are still being found, the first animation of the
  // whole list is chosen when the search ends (unless the user has chosen one
  // by then).
  void selectStartup();
  // The button that plays and pauses.
  window* getPlayButton() { return &m_oPlay; }
  // The member button 1040, which the template does not hold (it has no
  // window): the event source the view's Space key passes.
  window* getSpaceButton() { return &m_oSpacePlay; }
  // The skeleton found, shared with the variant tree (its bone names).
  anim_file* getAnimFile() { return m_poSkeletonReader.get(); }
  // The progress bar of the open player, or null; safe from any thread.
  static HWND getProgressBar() { return sm_hProgressBar.load(); }

  // Fills both lists (see fillLists); false without the view. An archive
  // that cannot be read is told once the search has ended.
  bool onDialogInit(LPARAM param) override;
  // Attaches the animation list's edit field to m_poEdit.
  bool onInitHandlers() override;
  // Empties both lists, finds the skeleton for the current skeleton id and
  // starts the search of its animations. False when the view is missing.
  bool fillLists();
  // Before the mounted archives are freed: notes the skeleton and the
  // animation the lists show, stops and joins the search, empties both lists
  // and forgets every archive entry the player holds.
  void forgetArchives();
  // After the archives are mounted again: fills the lists from them and
  // shows the skeleton and the animation shown before, found again by their
  // archive and path (by their path alone when their archive has gone): the
  // skeleton at once, the animation when the search finds it, unless the
  // user picks one first. Neither is loaded again: the view goes on playing
  // what it read. False when the view is missing.
  bool refillLists();
  // Waits until the search has finished (true) or the time is up; the found
  // animations reach the lists through the dialog's messages.
  bool waitSearch(DWORD nMilliseconds);
  bool isSearching() const { return m_oSearchThread.m_bRunning; }
  // Whether the lists hold every animation found (the search has finished
  // and its last findings have reached the lists).
  bool listsComplete() const { return m_bSearchFinished; }
  // Shows the compatible animations whose lower-cased names contain every
  // word of the filter (all of them for an empty filter).
  void filterAnimations(const std::string& strFilter);
  // Loads the chosen skeleton and animation into the view and sets the
  // progress bar's range to the animation's frames.
  void applySelection();
  // The skeleton id searched for: the variant tree's, else the view's model's.
  std::string getSkeletonId();
  // Fills the lists again when the player's window exists.
  void refillFromArchives() {
    if (m_hWnd) refillLists();
  }

  LRESULT onCommand(unsigned code, unsigned id, LPARAM lParam) override;
  void onNotifyFrom(window* poSource, NMHDR* nm) override;
  LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  LRESULT onKeyDown(unsigned key, unsigned flags) override;

  std::unique_ptr<anim_file> m_poSkeletonReader;
  combo_box_ex<pack_file_node*> m_oSkeletons;
  combo_box_ex<pack_file_node*> m_oAnimations;
  edit_box* m_poEdit = nullptr;  // the edit field of the animation list
  button m_oSpacePlay, m_oFirst, m_oStepBack, m_oPlay, m_oStepForward, m_oLast, m_oLoad, m_oExport;
  progress_bar m_oProgress;
  d3d_window* m_poD3DWindow = nullptr;  // not owned
  std::string m_strFilter;
  std::vector<pack_file_node*> m_vecCompatible;  // in the order found
  // Disk entries of converted animations (owned; rebuilt at each fill).
  std::vector<std::unique_ptr<pack_file_node>> m_vecDiskNodes;

private:
  // An entry a list showed: its text, and the archive and path of its file.
  struct shown_entry {
    bool m_bSet = false;
    std::string m_strText;
    std::string m_strPackPath;
    std::string m_strInternalPath;
  };
  shown_entry shownEntry(combo_box_ex<pack_file_node*>& oList);
  static bool isShownEntry(const shown_entry& e, const std::string& strText, const pack_file_node* poNode,
                           bool bSameArchive);
  // Selects the list's item of e (without telling the dialog) and forgets
  // e; false when the list has no such item.
  bool selectShown(combo_box_ex<pack_file_node*>& oList, shown_entry& e);
  // The animation shown before the archives were read again, once listed.
  void selectShownAnimation();
  // The start-up's choice of the first animation, when it waits for the
  // search's end.
  void selectStartupAnimation();
  // Stops the search and empties both lists and every entry they hold.
  void emptyLists();
  // fillLists without forgetting what to show again.
  bool fillFromArchives();

  // What the search thread reads: the animations in the archive set's order,
  // then those on disk.
  struct search_job {
    std::string m_strSkeletonId;
    std::vector<u32> m_vecEntries;          // indices in g_poPackFile
    std::vector<pack_file_node*> m_vecDisk;  // owned by m_vecDiskNodes
  };
  void searchBody(thread_class* poThread, u32, u32);
  // Stops and joins the search; what it found and has not handed over yet
  // is dropped.
  void stopSearch();
  // Takes what the search found since the last call into the lists, at most
  // nMost items; the rest follows on a timer.
  void takeFound(size_t nMost);
  // Adds an item at the top of a list, or at its end (the value lives in
  // m_dqItemValues).
  void appendItem(combo_box_ex<pack_file_node*>& oList, const std::string& strText, pack_file_node* poNode,
                  bool bAtTop);
  void resetList(combo_box_ex<pack_file_node*>& oList);
  bool matchesFilter(const pack_file_node* poNode) const;
  // The phases of fillLists: the skeleton files and the candidate ".anim"
  // entries of the archives, the first skeleton's bones, the converted
  // animations on disk, the search of the candidates' headers.
  void collectArchiveEntries(const std::string& strSkeletonId);
  void readFirstSkeleton();
  void addDiskAnimations();
  void startSearch(const std::string& strSkeletonId);

  POINT m_ptDrag{};
  bool m_bDragging = false;
  static std::atomic<HWND> sm_hProgressBar;

  // Item values of both lists: the lists keep pointers into this deque.
  std::deque<pack_file_node*> m_dqItemValues;
  std::vector<pack_file_node*> m_vecSkeletons;
  std::string m_strSearchId;
  bool m_bStartupPending = false;
  bool m_bSearchFinished = false;
  // Shown before the archives were read again, to be shown from the new ones.
  shown_entry m_oShownSkeleton;
  shown_entry m_oShownAnimation;

  thread_class m_oSearchThread;
  search_job m_oJob;
  std::atomic<bool> m_bStopSearch{false};
  std::atomic<bool> m_bPosted{false};
  std::atomic<u32> m_nTested{0};
  std::atomic<u32> m_nToTest{0};
  mutable std::mutex m_oFoundLock;
  std::vector<pack_file_node*> m_vecFound;  // found, not yet in the lists
  bool m_bSearchDone = false;               // set by the search when it ends
  std::string m_strSearchError;             // an archive that could not be read
};

// The player made last (null when none); the skeleton clock sets its
// progress bar through getProgressBar.
extern playback_box* g_poPlaybackBox;

// The words of text split at spaces; runs of spaces give no empty words.
std::vector<std::string> splitWords(const std::string& text);
// Size of a file on disk in bytes, 0 when it cannot be opened.
u64 getFileSizeOnDisk(const std::string& path);
