#pragma once
// The "Textures" panel: eight rows, one per texture of the selected group,
// each with a check box, the texture's folder, its file name, an
// "Open DDS..." button and its type; above them the unlock check box, the
// DDS extraction buttons, a status text and a progress bar.
#include "gui/button.h"
#include "gui/check_box.h"
#include "gui/check_box_group.h"
#include "gui/combo_box.h"
#include "gui/control_group.h"
#include "gui/edit_box.h"
#include "gui/simple_controls.h"

class rmv2_file;

constexpr int TEXTURE_FIELD_COUNT = 8;
// Item data of the "..." entry of a row's type combo (an empty row).
constexpr unsigned TEXTURE_TYPE_NONE = 200;

class texture_field : public control_group {
public:
  texture_field() = default;
  ~texture_field() override;

  bool setEnabled(bool enable, bool children) override;
  bool setReadOnly(bool readOnly) override;
  bool onCreated() override;

  // Shows a texture path: folder up to its last '/', file name after it.
  void showPath(const std::string& internalPath);
  std::string getPath();

  button m_oOpenButton;
  check_box m_oCheckBox;
  edit_box m_oFolderBox;
  edit_box m_oFileNameBox;
  combo_box m_oTypeCombo;
  image_list m_oImages;
  font m_oButtonFont;
  font m_oComboFont;
  font m_oFolderFont;
  int m_nIndex = 0;
};

class texture_field_group : public control_group {
public:
  texture_field_group() = default;
  ~texture_field_group() override = default;

  bool onCreated() override;

  // Shows the textures of group `group` of LOD `lod`; nothing for a group
  // the model does not have.
  void fillFromGroup(rmv2_file* poModel, unsigned lod, unsigned group);
  // Selects each row's type and colours the rows (textures of LOD 0, group 0).
  void refreshFields(rmv2_file* poModel);
  // The same for the textures of group `group` of LOD `lod`: each row of a
  // texture enabled with its type selected and coloured, the file-name boxes
  // of the rows past them grey.
  void refreshRows(rmv2_file* poModel, unsigned lod, unsigned group);
  // Index of the first row whose type combo shows type, -1 when none.
  int findFieldByType(unsigned type);
  // The text shown for a texture path (UTF-16 paths of older files converted).
  static std::string texturePathText(const rmv2_file* poModel, unsigned lod, unsigned group, unsigned k);

  check_box_group m_oUnlockGroup;
  check_box_group m_oSecondGroup;
  check_box m_oCheckBox;
  static_control m_oStatusText;
  progress_bar m_oProgress;
  texture_field m_aFields[TEXTURE_FIELD_COUNT];
  button m_oHiddenButton;
  button m_oExtractButton;
  button m_oSelectDirButton;
  button m_oOpenDirButton;
  window m_oContainer;
  unsigned m_nFieldCount = TEXTURE_FIELD_COUNT;
};
