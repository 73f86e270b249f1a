#pragma once
// "FBX to ANIM": converts the animation of an FBX file into an ".anim" for the
// skeleton of a reference ".anim" the user picks. The dialog fills the header
// of its own animation, runs the FBX import with its progress log and writes
// the result, only when the conversion succeeded.
#include <memory>
#include <string>
#include "formats/anim_file.h"
#include "gui/button.h"
#include "gui/check_box.h"
#include "gui/combo_box.h"
#include "gui/dialog_box.h"
#include "gui/edit_box.h"
#include "gui/file_dialog.h"

#define FBX_CONVERTED_FILES "FBX_CONVERTED_FILES"

// Colours of the progress log after a conversion.
constexpr COLORREF FBX_TO_ANIM_GOOD_COLOUR = RGB(77, 255, 77);
constexpr COLORREF FBX_TO_ANIM_BAD_COLOUR = RGB(255, 53, 53);

class fbx_to_anim_dialog : public dialog_box {
public:
  fbx_to_anim_dialog();
  ~fbx_to_anim_dialog() override;

  bool onDialogInit(LPARAM param) override;
  bool onInitHandlers() override;
  bool onEndDialog(unsigned) override { return true; }

  long long onSelectFbxFile(window_message*);
  long long onSelectAnimFile(window_message*);
  // Checks the fields, asks for the output, converts and writes what was
  // converted.
  long long onConvert(window_message*);
  // The number-of-frames field changed: frame rate 20, end time (n - 1) / 20.
  long long updateTiming(window_message*);

  // The file pickers (tests put their own here): true with a path chosen.
  virtual bool chooseFbxFile(std::string& path);
  virtual bool chooseAnimFile(std::string& path);
  virtual bool chooseOutputFile(std::string& path);

  // Adds a picked file at the top of its box (shown by name, keyed by path)
  // and selects the first item with that path.
  void addPickedFile(combo_box_ex<std::string>& oBox, const std::string& path);
  // Repaints the log in the colour, keeping its text.
  void paintLog(COLORREF colour);

  combo_box_ex<std::string> m_oFbxFileBox;
  combo_box_ex<std::string> m_oAnimFileBox;
  combo_box_ex<unsigned> m_oVersionBox;
  combo_box m_oBoneList;
  button m_oPickFbxButton;
  button m_oPickAnimButton;
  button m_oConvertButton;
  check_box m_oDefaultsCheck;
  check_box m_oMatchEndCheck;
  edit_box m_oFramesBox;
  edit_box m_oFrameRateBox;
  edit_box m_oEndTimeBox;
  edit_box m_oSkeletonIdBox;
  edit_box m_oLogBox;
  file_dialog m_oFbxDialog;
  file_dialog m_oAnimDialog;
  file_dialog m_oExportDialog;
  std::unique_ptr<anim_file> m_poAnimation;
  i32 m_nFrameCount = 0;
  f32 m_fEndTime = 0.0f;
  f32 m_fFrameRate = 0.0f;
};
