#include "render/vmd_tree_view.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "formats/anim_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "render/d3d_window.h"
#include "render/playback_box.h"
#include "render/render_variant.h"
#include "render/rigid_model.h"
#include "resources/resource.h"

namespace {

enum : int { IMAGE_SLOT = 2, IMAGE_DEFINITION = 3, IMAGE_SLOT_ATTACH = 4, IMAGE_MESH = 5 };
// State images of the check boxes: none, clear, ticked.
enum : UINT { BOX_NONE = 0, BOX_CLEAR = 1, BOX_TICKED = 2 };

void addBitmap(HIMAGELIST hList, u16 id) {
  HBITMAP h = static_cast<HBITMAP>(LoadImageA(g_hInstance, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 16, 16, LR_CREATEDIBSECTION));
  if (!h) return;
  ImageList_Add(hList, h, nullptr);
  DeleteObject(h);
}

bool isWsModel(const std::string& path) { return toLower(getFileExtension(path.c_str())) == "wsmodel"; }

}  // namespace

vmd_tree_view::vmd_tree_view() = default;

vmd_tree_view::~vmd_tree_view() {
  if (m_oNormalImages.m_hList) ImageList_Destroy(m_oNormalImages.m_hList);
  if (m_oSecondImages.m_hList) ImageList_Destroy(m_oSecondImages.m_hList);
}

bool vmd_tree_view::hasWindow() const { return m_hWnd && IsWindow(m_hWnd); }

bool vmd_tree_view::viewIsOpen() const {
  // While the view opens it has no device yet: an item ticked meanwhile
  // stays ticked without a model (untick and tick it again to load it).
  return m_poView && m_poView->m_bOpen && !m_poView->m_bInitializing;
}

bool vmd_tree_view::createView(window* poParent, unsigned id, u32 style) {
  m_poView = dynamic_cast<d3d_window*>(poParent);
  if (hasWindow()) {
    ShowWindow(m_hWnd, SW_SHOW);
    return true;
  }
  // The window may have been closed with its own close box: a new one.
  m_hWnd = nullptr;
  m_hRootItem = nullptr;
  if (!createControl(poParent ? poParent : &g_oNullWindow, "WMD Tree [no file loaded]", 0, style | 0x80CF0007u, 10,
                     10, 450, 700))
    return false;
  if (id) SetWindowLongPtrA(m_hWnd, GWLP_ID, id);
  // Images: the normal list is the tree's; the second is kept beside it.
  if (!m_oNormalImages.m_hList) {
    m_oNormalImages.m_hList = ImageList_Create(16, 16, ILC_COLOR32, 20, 200);
    for (u16 b : {IDB_VMD_ITEM, IDB_MENU_OPEN, IDB_VMD_SLOT, IDB_VMD_DEFINITION, IDB_VMD_SLOT_ATTACH, IDB_VMD_MESH})
      addBitmap(m_oNormalImages.m_hList, b);
  }
  if (!m_oSecondImages.m_hList) {
    m_oSecondImages.m_hList = ImageList_Create(16, 16, ILC_COLOR32, 20, 200);
    for (u16 b : {IDB_VMD_SECOND_A, IDB_VMD_SECOND_B, IDB_VMD_SECOND_A}) addBitmap(m_oSecondImages.m_hList, b);
  }
  SendMessageA(m_hWnd, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(m_oNormalImages.m_hList));
  SetWindowLongPtrA(m_hWnd, GWL_STYLE, GetWindowLongPtrA(m_hWnd, GWL_STYLE) | TVS_CHECKBOXES);
  if (m_oDefinition.getId() == 1) {
    setText("VMD: [" + m_oDefinition.m_strName + "]");
    m_strSkeletonId = m_oDefinition.getSkeletonIdFromModels();
    buildItems();
  }
  ShowWindow(m_hWnd, SW_SHOW);
  return true;
}

bool vmd_tree_view::loadVMDFile(const std::string& strPath) {
  if (!m_poVariant) return false;
  // The earlier definition's models and items go; a file that cannot be
  // read leaves its message in getLastError() and an empty tree.
  dropAllModels();
  if (hasWindow()) SendMessageA(m_hWnd, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  m_hRootItem = nullptr;
  m_vecPayloads.clear();
  m_oDefinition.setRoot("VARIANT_TREE");
  m_oDefinition.clearModelList();
  m_oDefinition.m_vecTags.clear();
  m_oDefinition.parseVMDFileFromDisk(strPath);
  m_strSkeletonId = m_oDefinition.getSkeletonIdFromModels();
  m_oDefinition.m_nId = 1;
  m_strPath = strPath;
  m_fLoadTime = getTimeSeconds();
  if (hasWindow()) {
    setText("VMD: [" + m_oDefinition.m_strName + "]");
    buildItems();
    ShowWindow(m_hWnd, SW_SHOW);
  }
  return true;
}

HTREEITEM vmd_tree_view::insertItem(HTREEITEM hParent, const std::string& strText, vmd_node_info* poPayload,
                                    int nImage, bool bBold, bool bDisabled) {
  TVINSERTSTRUCTW ins{};
  ins.hParent = hParent;
  ins.hInsertAfter = TVI_SORT;
  std::wstring text = utf8ToWide(strText);
  ins.itemex.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
  ins.itemex.pszText = &text[0];
  ins.itemex.lParam = reinterpret_cast<LPARAM>(poPayload);
  if (nImage >= 0) {
    ins.itemex.mask |= TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_EXPANDEDIMAGE;
    ins.itemex.iImage = ins.itemex.iSelectedImage = ins.itemex.iExpandedImage = nImage;
  }
  ins.itemex.stateMask = TVIS_BOLD;
  ins.itemex.state = bBold ? TVIS_BOLD : 0;
  if (bDisabled) {
    ins.itemex.mask |= TVIF_STATEEX;
    ins.itemex.uStateEx = TVIS_EX_DISABLED;
  }
  HTREEITEM h = reinterpret_cast<HTREEITEM>(SendMessageW(m_hWnd, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
  // Every item has its box, a disabled one too, set once the item exists.
  if (h) {
    TVITEMW it{};
    it.mask = TVIF_HANDLE | TVIF_STATE;
    it.hItem = h;
    it.stateMask = TVIS_STATEIMAGEMASK;
    it.state = INDEXTOSTATEIMAGEMASK(BOX_CLEAR);
    SendMessageW(m_hWnd, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it));
  }
  return h;
}

void vmd_tree_view::buildItems() {
  if (!hasWindow()) return;
  // What the earlier items showed goes; the new items start unticked.
  dropAllModels();
  SendMessageA(m_hWnd, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  m_vecItems.clear();
  m_oLastChild.clear();
  m_vecPayloads.clear();
  m_hRootItem = insertItem(TVI_ROOT, "BASE [" + m_strSkeletonId + "]", nullptr, -1, true, false);
  auto it = g_oVariantTrees.find("VARIANT_TREE");
  if (it != g_oVariantTrees.end() && it->second) addTagItems(m_hRootItem, *it->second, 0);
  SendMessageA(m_hWnd, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(m_hRootItem));
  HTREEITEM hFirst =
      reinterpret_cast<HTREEITEM>(SendMessageA(m_hWnd, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(m_hRootItem)));
  if (hFirst) SendMessageA(m_hWnd, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(hFirst));
}

void vmd_tree_view::addTagItems(HTREEITEM hParent, const vmd_tree_node& oNode, u32 nDepth) {
  // The tag tree is bounded in depth by its reader; this bounds the walk too.
  if (nDepth > VMD_MAX_XML_DEPTH + 2) return;
  // Children in the order of their keys as text ("id_10" before "id_9").
  for (const auto& [key, spoTreeChild] : oNode.children) {
    const vmd_tree_node* spoChild = spoTreeChild.get();
    const vmd_tag_node* t = spoChild ? spoChild->value.get() : nullptr;
    if (!t) continue;
    auto spoPayload = std::make_shared<vmd_node_info>();
    spoPayload->m_oTag = *t;
    m_vecPayloads.insert(m_vecPayloads.begin(), spoPayload);
    const std::string modelName = getFileNameFromPath(t->m_strModel);
    // A tag that read a "wsmodel" or a nested definition, and every tag read
    // from one, is shown disabled; its box still ticks.
    const bool bDisabled = t->m_bReferenced != 0;
    spoPayload->m_bDisabled = bDisabled;
    HTREEITEM hItem = nullptr;
    if (t->m_strElement == "VARIANT_MESH") {
      std::string text;
      if (isWsModel(t->m_strModel)) text = "WSMODEL: " + modelName;
      else if (!t->m_strModel.empty() || !t->m_strDefinition.empty() || !t->m_strImposterModel.empty())
        text = "MESH: " + modelName;
      else text = "VARIANT_MESH: ";
      hItem = insertItem(hParent, text, spoPayload.get(), IMAGE_MESH, false, bDisabled);
    } else if (t->m_strElement == "VARIANT_MESH_REFERENCE") {
      hItem = insertItem(hParent, "VMD: " + getFileNameFromPath(t->m_strDefinition), nullptr, IMAGE_DEFINITION, false,
                         true);
    } else if (t->m_strElement == "SLOT") {
      if (!t->m_strAttachPoint.empty())
        hItem = insertItem(hParent, "att: [SLOT]: " + t->m_strName + " attach = " + t->m_strAttachPoint,
                           spoPayload.get(), IMAGE_SLOT_ATTACH, true, bDisabled);
      else
        hItem = insertItem(hParent, "[SLOT]: " + t->m_strName, spoPayload.get(), IMAGE_SLOT, true, bDisabled);
    }
    if (t->m_strElement != "VARIANT_MESH_REFERENCE") spoPayload->m_hItem = hItem;
    // Children of an element without an item go under the nearest shown one.
    addTagItems(hItem ? hItem : hParent, *spoChild, nDepth + 1);
  }
}

vmd_node_info* vmd_tree_view::getPayload(HTREEITEM hItem) {
  if (!hItem || !hasWindow()) return nullptr;
  TVITEMW it{};
  it.mask = TVIF_HANDLE | TVIF_PARAM;
  it.hItem = hItem;
  if (!SendMessageW(m_hWnd, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) return nullptr;
  return reinterpret_cast<vmd_node_info*>(it.lParam);
}

std::string vmd_tree_view::getItemText(HTREEITEM hItem) {
  wchar_t buf[1024] = {};
  TVITEMW it{};
  it.mask = TVIF_HANDLE | TVIF_TEXT;
  it.hItem = hItem;
  it.pszText = buf;
  it.cchTextMax = static_cast<int>(sizeof(buf) / sizeof(buf[0]));
  SendMessageW(m_hWnd, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
  return wideToUtf8(buf);
}

bool vmd_tree_view::isItemTicked(HTREEITEM hItem) {
  TVITEMW it{};
  it.mask = TVIF_HANDLE | TVIF_STATE;
  it.stateMask = TVIS_STATEIMAGEMASK;
  it.hItem = hItem;
  SendMessageW(m_hWnd, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
  return ((it.state & TVIS_STATEIMAGEMASK) >> 12) == BOX_TICKED;
}

HTREEITEM vmd_tree_view::findItem(const std::string& strText) {
  if (!hasWindow() || !m_hRootItem) return nullptr;
  std::vector<HTREEITEM> stack{m_hRootItem};
  while (!stack.empty()) {
    HTREEITEM h = stack.back();
    stack.pop_back();
    if (getItemText(h) == strText) return h;
    std::vector<HTREEITEM> children;
    for (HTREEITEM c = TreeView_GetChild(m_hWnd, h); c; c = TreeView_GetNextSibling(m_hWnd, c)) children.push_back(c);
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return nullptr;
}

LRESULT vmd_tree_view::onStateIconClick(TVHITTESTINFO* hit) {
  if (!hit || !hit->hItem) return 0;
  TVITEMW it{};
  it.mask = TVIF_HANDLE | TVIF_STATE;
  it.stateMask = TVIS_STATEIMAGEMASK;
  it.hItem = hit->hItem;
  SendMessageW(m_hWnd, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
  const UINT nBox = (it.state & TVIS_STATEIMAGEMASK) >> 12;
  if (nBox == BOX_NONE) return 0;
  // The box is clear and is being ticked, or the other way round.
  setItemTicked(hit->hItem, nBox == BOX_CLEAR);
  return 0;
}

void vmd_tree_view::setItemTicked(HTREEITEM hItem, bool bTicked) {
  m_strProblem.clear();
  vmd_node_info* poPayload = getPayload(hItem);
  if (!poPayload) return;
  poPayload->m_bTicked = bTicked;
  if (!bTicked) {
    dropModel(poPayload);
    return;
  }
  if (poPayload->m_oTag.m_strModel.empty()) return;
  buildModel(poPayload);
}

void vmd_tree_view::buildModel(vmd_node_info* poPayload) {
  dropModel(poPayload);
  // Without the open view there is no device; the model comes when it opens.
  if (!viewIsOpen()) return;
  // The nearest item above with an attachment point names the bone.
  std::string strAttach;
  for (HTREEITEM h = poPayload->m_hItem ? TreeView_GetParent(m_hWnd, poPayload->m_hItem) : nullptr;
       h && strAttach.empty(); h = TreeView_GetParent(m_hWnd, h))
    if (vmd_node_info* p = getPayload(h)) strAttach = p->m_oTag.m_strAttachPoint;
  int nAttachBone = -1;
  if (!strAttach.empty() && m_poAnimFile) {
    const u32 n = std::min(m_poAnimFile->m_oHeader.m_nBoneCount, ANIM_MAX_BONES);
    for (u32 i = 0; i < n; ++i) {
      if (strAttach == m_poAnimFile->m_oBones[i].m_szName) {
        nAttachBone = static_cast<int>(i);
        break;
      }
    }
  }
  const std::string& strModel = poPayload->m_oTag.m_strModelPath;
  // The view builds the model with its device and draws it from the next
  // frame. A model it cannot draw leaves the item ticked without a model;
  // the load logged its reason, when it had one (a missing texture has
  // none), and m_strProblem keeps it for the caller.
  const std::string strBefore = getLastError();
  if (!m_poView->addVariantModel(poPayload, nAttachBone)) {
    const std::string strReason = getLastError();
    m_strProblem = "The model " + strModel + " cannot be drawn";
    if (strReason != strBefore && !strReason.empty()) m_strProblem += ": " + strReason;
  }
}

void vmd_tree_view::dropModel(vmd_node_info* poPayload) {
  if (!poPayload || !poPayload->m_spoModel) return;
  if (m_poView) {
    m_poView->removeVariantModel(poPayload);
    return;
  }
  // The list may keep this model for another item of the same file.
  if (m_poVariant) m_poVariant->removeRigidModel(poPayload);
  poPayload->m_spoModel.reset();
}

void vmd_tree_view::dropAllModels() {
  for (auto& spoPayload : m_vecPayloads) dropModel(spoPayload.get());
}
