#pragma once
// The model's file information and the information of one group: the
// modeless child dialog (template 169) inside the main window, and the two
// panel classes the main window keeps.
#include <functional>
#include <string>
#include "formats/rmv2_file.h"
#include "gui/button.h"
#include "gui/combo_box.h"
#include "gui/control_group.h"
#include "gui/dialog_box.h"
#include "gui/edit_box.h"

// Dialog item ids of template 169.
enum : unsigned {
  IDC_INFO_PATH = 1067,
  IDC_INFO_SHOW = 1047,
  IDC_INFO_VERSION = 1023,
  IDC_INFO_GAME = 10012,
  IDC_INFO_SKELETON = 10011,
  IDC_INFO_FORMAT_TEXT = 1060,
  IDC_INFO_FORMAT = 1085,
  IDC_INFO_ALPHA = 1034,
  IDC_INFO_TO_ALL = 1049,
  IDC_INFO_LOD_GROUP = 1062,
  IDC_INFO_GROUP_NAME = 1061,
  IDC_INFO_MASK = 1083,
};

// Values of the alpha combo; "UNKNOWN!" (ALPHA_UNKNOWN) is also shown for a
// flag of no listed value and for a word in that place that is no flag.
constexpr unsigned ALPHA_OFF = 0, ALPHA_ON = 1, ALPHA_METAL = 0xFFFFFFFFu, ALPHA_UNKNOWN = 5,
                   ALPHA_0X40000000 = 0x40000000u;

// Description of a vertex format shown beside its number.
const char* getVertexFormatDescription(unsigned format);

class file_info_dialog_child : public _dialog_box<rmv2_file*> {
public:
  explicit file_info_dialog_child(rmv2_file** ppoModel = nullptr);
  ~file_info_dialog_child() override = default;

  bool enable() override;
  bool disable() override;
  bool onCreated() override;
  // The typed dialog's own operation: the file information does nothing with
  // a model given this way and answers false.
  bool onValue(rmv2_file*) override { return false; }

  void showFileInfo(rmv2_file* poModel);
  void showGroupInfo(rmv2_file* poModel, int lod, int group);

  long long openModelFolder(window_message*);
  long long setAlphaFlag(window_message*);
  long long copyAlphaFlagToAllGroups(window_message*);

  rmv2_file** m_ppoModel = nullptr;
  // Called after the alpha flag of a group changed.
  std::function<void()> m_fnOnEdited;
  edit_box m_oPath;
  button m_oShowButton;
  edit_box m_oVersion;
  edit_box m_oGame;
  edit_box m_oSkeletonId;
  edit_box m_oFormatText;
  edit_box m_oFormat;
  combo_box_ex<unsigned> m_oAlphaCombo;
  button m_oToAllButton;
  edit_box m_oLodGroup;
  edit_box m_oGroupName;
  combo_box_ex<unsigned> m_oMaskCombo;
  std::string m_strModelFolder;
  int m_nLod = -1;
  int m_nGroup = 0;
  bool m_bWasEnabled = true;

private:
  rmv2_file* model() const { return m_ppoModel ? *m_ppoModel : nullptr; }
  bool m_bFilling = false;
};

// Gives an edit box the information panels' background colour (0xEBDCDC)
// with a new solid brush.
void setInfoBackground(edit_box& box);

// Panels the main window keeps but never shows.
class file_info_control : public control_group {
public:
  bool onCreated() override;
  void showDots();
  edit_box m_aEdits[5];
  button m_oGroupBox;
};

class group_info_control : public control_group {
public:
  // Makes the labelled fields of the material, the vertex format, the group
  // name and the shader name, and the group box.
  bool onCreated() override;
  // Fills the fields from the first group of LOD 0.
  void showGroup(rmv2_file* poModel);
  void clearFields();
  edit_box m_aEdits[7];
  button m_oGroupBox;
  // Texts of the fields as last set (kept also while no window exists).
  std::string m_aTexts[7];
};
