/*
 * Builds the texture panel: eight rows (TEXTURE_FIELD_COUNT), each a texture_field with a lock
 * check box, folder and file name boxes, an "Open DDS..." button and a type ComboBoxEx.
 * texture_field_group creates the rows inside a container window and ties each check box to the
 * "Unlock directory editing..." group. It fills rows from a model group: fillFromGroup shows the
 * paths from getTexturePathText, then refreshRows selects the types and colours the boxes. The
 * type icons are loaded once into a shared image list, and each row works with its own duplicate.
 */
#include "app/texture_panel.h"
#include <commctrl.h>
#include "app/model_edits.h"
#include "foundation/helpers.h"
#include "foundation/wide_path.h"
#include "formats/rmv2_file.h"
#include "formats/rmv2_tables.h"
#include "resources/resource.h"
#include "resources/tools_ids.h"

namespace {
constexpr COLORREF kFileNameColour = 0xE6E6FF;
constexpr COLORREF kFolderColour = 0xE6F0FF;
constexpr COLORREF kEmptyRowColour = 0xC8C8C8;

void setBackColour(edit_box& box, COLORREF c) {
  // A box that has this colour already keeps its brush: a fill colours each
  // row twice, and every new brush repaints the box.
  LOGBRUSH lb{};
  // Reuse requires the box's recorded colour and its brush, read back through GetObjectA, to both
  // be solid c.
  if (box.m_hBackBrush && box.m_bCustomColors && !box.m_bDefaultColors && box.m_nBackColor == c &&
      GetObjectA(box.m_hBackBrush, sizeof(lb), &lb) && lb.lbStyle == BS_SOLID && lb.lbColor == c)
    return;
  // The old brush is deleted before the new one is made, so each box holds at most one.
  if (box.m_hBackBrush) DeleteObject(box.m_hBackBrush);
  box.m_hBackBrush = CreateSolidBrush(c);
  box.m_nBackColor = c;
  box.m_bCustomColors = true;
  box.m_bDefaultColors = false;
  // A box without a window only records the colour; it takes effect when painted.
  if (box.m_hWnd) InvalidateRect(box.m_hWnd, nullptr, TRUE);
}

void setChecked(check_box& b, bool checked) { b.m_oCheckedProperty.set(checked); }

// The pictures of the type combos, the same in every row. Loading an icon
// and drawing it into a list is slow on some systems (Wine asks its server
// many times for each), so the icons are loaded once into this list, which
// lives as long as the program; each row gets a copy of it, which the row
// owns and destroys.
HIMAGELIST typeImages() {
  // The static is set up once, on the first call, and never destroyed.
  static const HIMAGELIST s_hList = [] {
    auto load = [](int id) {
      return static_cast<HICON>(LoadImageA(g_hInstance, MAKEINTRESOURCEA(id), IMAGE_ICON, 16, 16, 0));
    };
    // The program's icon is the first picture and the last.
    HICON program = load(IDI_VANDRAKE);
    const HICON icons[] = {program,
                           load(IDI_TEXTURE_EMPTY),
                           load(IDI_TEXTURE_DIFFUSE),
                           load(IDI_TEXTURE_NORMAL),
                           load(IDI_TEXTURE_SPECULAR),
                           load(IDI_TEXTURE_GLOSS),
                           load(IDI_TEXTURE_MASK),
                           program};
    // 16x16 32-bit pictures, with room for 1 to start and growth by 10.
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32, 1, 10);
    for (HICON icon : icons)
      if (icon) ImageList_AddIcon(list, icon);
    // The list keeps copies of the pictures.
    for (size_t k = 0; k + 1 < sizeof(icons) / sizeof(icons[0]); ++k)
      if (icons[k]) DestroyIcon(icons[k]);
    return list;
  }();
  return s_hList;
}
}  // namespace

// ---------------------------------------------------------------- texture_field

texture_field::~texture_field() {
  // Only the row's duplicate is destroyed here, never the shared list.
  if (m_oImages.m_hList) ImageList_Destroy(m_oImages.m_hList);
  for (edit_box* b : {&m_oFolderBox, &m_oFileNameBox})
    if (b->m_hBackBrush) {
      // Deletes the brushes setBackColour made.
      DeleteObject(b->m_hBackBrush);
      b->m_hBackBrush = nullptr;
    }
}

bool texture_field::setEnabled(bool enable, bool children) {
  EnableWindow(m_hWnd, enable ? TRUE : FALSE);
  if (children) setChildrenEnabled(enable);
  // The answer is false whatever was done.
  return false;
}

bool texture_field::setReadOnly(bool readOnly) {
  m_oFolderBox.setReadOnly(readOnly);
  // A read-only folder box gets a lighter weight, 200 instead of 400.
  HFONT f = m_oFolderFont.create(8, 0, 0, readOnly ? 200 : 400, readOnly ? 4 : 0);
  // The font handle stays owned by m_oFolderFont.
  if (f && m_oFolderBox.m_hWnd) SendMessageA(m_oFolderBox.m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
  return true;
}

bool texture_field::onCreated() {
  m_oCheckBox.create(this, "Button", "", 0, WS_CHILD | BS_CHECKBOX, 0, 5, 10, 15, 15, false);
  m_oFolderBox.create(this, "Edit", "....", 0, WS_CHILD | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT, 0, 22, 10,
                      400, 24, false);
  m_oFileNameBox.create(this, "Edit", "...", 0, WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, 0, 430, 10, 210, 24,
                        false);
  m_oOpenButton.create(this, "Button", "Open DDS...", 0, WS_CHILD | BS_CENTER, 0, 645, 10, 100, 24, false);
  HFONT bf = m_oButtonFont.create(8, 0, 0, 1400, DEFAULT_QUALITY);
  SendMessageA(m_oOpenButton.m_hWnd, WM_SETFONT,
               reinterpret_cast<WPARAM>(bf ? bf : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))), TRUE);
  m_oTypeCombo.create(this, "ComboBoxEx32", "Texture Type", 0, WS_CHILD | CBS_DROPDOWNLIST, 0, 750, 10,
                      120, 350, false);
  // The type combo starts disabled; fillFromGroup keeps it so.
  m_oTypeCombo.setEnabled(false, true);

  // A duplicate lets the destructor destroy the row's list without touching the shared one.
  m_oImages.m_hList = ImageList_Duplicate(typeImages());
  SendMessageA(m_oTypeCombo.m_hWnd, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(m_oImages.m_hList));

  setWindowTextUtf8(m_oFolderBox.m_hWnd, "...");
  setWindowTextUtf8(m_oFileNameBox.m_hWnd, "...");
  if (HFONT cf = m_oComboFont.create(8, 0, 0, 500, DEFAULT_QUALITY))
    SendMessageA(m_oTypeCombo.m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(cf), TRUE);
  // Items 0 to 30 carry their type id as data, which selectByData and findFieldByType match on.
  for (unsigned id = 0; id <= 30; ++id) m_oTypeCombo.addItem(getTextureTypeName(id), static_cast<LPARAM>(id), 0);
  // "..." carries TEXTURE_TYPE_NONE.
  m_oTypeCombo.addItem("...", TEXTURE_TYPE_NONE, 1);
  return true;
}

void texture_field::showPath(const std::string& internalPath) {
  // Split after the last '/': "a/b/c.dds" gives "a/b/" and "c.dds", and "c.dds" gives "" and
  // "c.dds"; a backslash does not split.
  const size_t slash = internalPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : internalPath.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? internalPath : internalPath.substr(slash + 1);
  m_oFolderBox.setText(folder);
  m_oFileNameBox.setText(name);
}

std::string texture_field::getPath() {
  // The folder keeps its trailing slash, so this join gives back the path that showPath split.
  return std::string(m_oFolderBox.readText()) + std::string(m_oFileNameBox.readText());
}

// ---------------------------------------------------------------- texture_field_group

bool texture_field_group::onCreated() {
  m_oUnlockGroup.m_bActiveWhenChecked = true;
  m_oSecondGroup.m_bActiveWhenChecked = true;
  m_oUnlockGroup.create(this, "Button", "Unlock directory editing...", 0, WS_CHILD | BS_3STATE, 0, 20, 10,
                        200, 25, false);
  SendMessageA(m_oUnlockGroup.m_hWnd, BM_SETCHECK, BST_UNCHECKED, 0);

  RECT rc{};
  GetClientRect(m_hWnd, &rc);
  const int width = rc.right - rc.left;
  // The container spans the client width less 40 pixels.
  m_oContainer.create(this, "DEFAULT_WINDOW_CLASS", "", 0, WS_CHILD, 0, 20, 50, width - 40, 595, false);

  m_oExtractButton.create(this, "Button", "Find+Upack DDS", 0, WS_CHILD | WS_VISIBLE, 0, 325, 25, 130, 25, false);
  m_oSelectDirButton.create(this, "Button", "Select Dir...", 0, WS_CHILD | WS_VISIBLE, 0, 675, 25, 100, 25, false);
  m_oOpenDirButton.create(this, "Button", "Open Dir...", 0, WS_CHILD | WS_VISIBLE, 0, 781, 25, 120, 25, false);
  m_oExtractButton.setEnabled(false, true);
  m_oOpenDirButton.setEnabled(false, true);
  m_oStatusText.createControl(this, "", 0, 0, 460, 5, 300, 20);
  m_oProgress.create(this, PROGRESS_CLASSA, "", 0, WS_CHILD | WS_VISIBLE, 0, 460, 26, 210, 23, false);

  for (int i = 0; i < TEXTURE_FIELD_COUNT; ++i) {
    texture_field& f = m_aFields[i];
    f.m_nIndex = i;
    // Rows stand 45 pixels apart and are 38 tall.
    f.createControl(&m_oContainer, "DEFAULT_WINDOW_CLASS", "", 0, WS_CHILD | WS_VISIBLE, 10, 45 * i, width - 100, 38);
    // Row 3's folder box gets ID 3 and its file name box 131 (3 | 128), so the two boxes and their
    // row can be told apart.
    SetWindowLongPtrA(f.m_oFolderBox.m_hWnd, GWLP_ID, i);
    SetWindowLongPtrA(f.m_oFileNameBox.m_hWnd, GWLP_ID, i | 128);
    // The link runs both ways: the check box knows its group, and the group lists it.
    f.m_oCheckBox.m_poGroup = &m_oUnlockGroup;
    m_oUnlockGroup.m_vecMembers.push_back(&f.m_oCheckBox);
    f.m_oCheckBox.m_bActiveWhenChecked = true;
    setChecked(f.m_oCheckBox, false);
    // The folder box is linked to the row's check box.
    f.m_oCheckBox.addLinkedControl(&f.m_oFolderBox);
  }
  return true;
}

std::string texture_field_group::texturePathText(const rmv2_file* poModel, unsigned lod, unsigned group, unsigned k) {
  // A null model gives "".
  return poModel ? getTexturePathText(*poModel, lod, group, k) : std::string();
}

void texture_field_group::fillFromGroup(rmv2_file* poModel, unsigned lod, unsigned group) {
  // An out-of-range LOD or group leaves every row as it was.
  if (!poModel || lod >= poModel->getLodCount() || group >= poModel->getGroupCount(lod)) return;
  RMV2_GROUP_HEADER* g = poModel->getGroup(lod, group);
  if (!g) return;
  // Only eight rows exist: further textures are not shown. Rows past the
  // group's textures keep what they showed.
  const u32 n = std::min<u32>(g->m_nTextureCount, TEXTURE_FIELD_COUNT);
  for (u32 k = 0; k < n; ++k) {
    texture_field& f = m_aFields[k];
    f.setLocked(0, false);
    f.m_oTypeCombo.setEnabled(false, true);
    f.showPath(texturePathText(poModel, lod, group, k));
    f.m_oFileNameBox.setEnabled(true, true);
  }
  // The types and colours of the group shown.
  refreshRows(poModel, lod, group);
  // Paints the panel now, before the check groups change.
  if (m_hWnd) UpdateWindow(m_hWnd);
  for (check_box_group* grp : {&m_oUnlockGroup, &m_oSecondGroup}) {
    // Both check groups are unchecked and their state applied to their members.
    setChecked(*grp, false);
    grp->applyToMembers();
  }
}

// Always shows LOD 0, group 0.
void texture_field_group::refreshFields(rmv2_file* poModel) { refreshRows(poModel, 0, 0); }

void texture_field_group::refreshRows(rmv2_file* poModel, unsigned lod, unsigned group) {
  if (!poModel || lod >= poModel->getLodCount() || group >= poModel->getGroupCount(lod)) return;
  RMV2_GROUP_HEADER* g = poModel->getGroup(lod, group);
  if (!g) return;
  const u32 n = std::min<u32>(g->m_nTextureCount, TEXTURE_FIELD_COUNT);
  for (u32 k = 0; k < n; ++k) {
    texture_field& f = m_aFields[k];
    f.setEnabled(true, true);
    // An empty texture slot leaves the row's combo selection unchanged.
    if (g->m_poTextures[k]) f.m_oTypeCombo.selectByData(g->m_poTextures[k]->m_nType);
    UpdateWindow(f.m_oTypeCombo.m_hWnd);
    setBackColour(f.m_oFileNameBox, kFileNameColour);
    setBackColour(f.m_oFolderBox, kFolderColour);
  }
  // Only the file name box of an unused row turns grey; its folder box keeps its colour.
  for (u32 k = n; k < TEXTURE_FIELD_COUNT; ++k) setBackColour(m_aFields[k].m_oFileNameBox, kEmptyRowColour);
}

int texture_field_group::findFieldByType(unsigned type) {
  for (int k = 0; k < TEXTURE_FIELD_COUNT; ++k)
    if (m_aFields[k].m_oTypeCombo.m_hWnd && m_aFields[k].m_oTypeCombo.getSelectedData() == static_cast<LPARAM>(type))
      return k;
  return -1;
}
