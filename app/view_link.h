#pragma once
// Everything the main window asks of the 3D view, in one place: whether it is
// open, showing a new model, letting go of a model before it is deleted, the
// texture slots, the variant tree, and opening and closing the view. The view
// itself is the main window's member; the link only reaches it.
#include <string>
#include "render/d3d_window.h"

class rmv2_file;
class window;

class view_link {
public:
  explicit view_link(d3d_window& oView) : m_oD3DWindow(oView) {}
  ~view_link() = default;
  view_link(const view_link&) = delete;
  view_link& operator=(const view_link&) = delete;

  bool isOpen() const;
  // The view is being opened (further up this thread's stack).
  bool isOpening() const;
  // Opens the view on the model (may be null); false when it could not open.
  bool open(window* poParent, rmv2_file* poModel);
  // Starts closing the view (its close helper runs on its own thread).
  void close();
  // Waits until a close started before has finished; false on time-out.
  bool waitClosed(unsigned timeoutMs);
  // The view draws the new model from its next frame (or nothing, when the
  // skeleton differs from the model it was built from).
  void showModel(rmv2_file* poModel);
  // The view stops using the model; call before deleting it.
  void forgetModel(rmv2_file* poModel);
  // Default folder of the model's textures, given to every slot.
  void setDefaultTextureFolder(const std::string& folder);
  void setTextureSlot(unsigned slot, const std::string& path, const std::string& folder);
  // Eight empty slots.
  void clearTextureSlots();
  // Loads a variant mesh definition into the variant tree and shows it; false
  // only before the view first opened. A file that cannot be read leaves an
  // empty tree and its reason in getLastError().
  bool loadVariantMeshDefinition(const std::string& path);
  // Whether the view draws frames: cleared while the main window changes
  // what it draws, and set again after.
  void setReady(bool bReady);
  // The variant drawable releases its models (the variant tree is not
  // touched).
  void releaseVariantModels();
  // Shows the variant tree's window, when it exists.
  void showVariantTree();
  // Before the mounted archives are freed: the player's lists and the
  // view's texture set, which hold entries of those archives, let go of
  // them. Nothing else of the view changes.
  void forgetArchives();
  // After the archives are mounted again: the player lists the new ones and
  // shows the skeleton and the animation it showed before.
  void archivesMounted();

  d3d_window& m_oD3DWindow;  // not owned
};
