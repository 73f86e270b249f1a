#include "render/vmd_tree_view.h"
#include <cstring>
#include "formats/anim_file.h"
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "render/d3d_window.h"
#include "render/render_variant.h"
#include "render/rigid_model.h"
#include "resources/resource.h"

namespace {

enum : int { IMAGE_SLOT = 2, IMAGE_DEFINITION = 3, IMAGE_SLOT_ATTACH = 4, IMAGE_MESH = 5 };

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

bool vmd_tree_view::createView(window* poParent, unsigned id, u32 style) {
  m_poView = dynamic_cast<d3d_window*>(poParent);
  if (m_hWnd && IsWindow(m_hWnd)) {
    ShowWindow(m_hWnd, SW_SHOW);
    return true;
  }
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

LRESULT vmd_tree_view::processClose() {
  if (m_hWnd) ShowWindow(m_hWnd, SW_HIDE);
  return 0;
}

bool vmd_tree_view::loadVMDFile(const std::string& strPath) {
  if (!m_poVariant) return false;
  // The models of the earlier definition go.
  if (m_poView) m_poView->clearVariantModels();
  else m_poVariant->release();
  if (m_hWnd) SendMessageA(m_hWnd, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  m_vecItems.clear();
  m_oLastChild.clear();
  m_vecPayloads.clear();
  m_hRootItem = nullptr;
  m_oDefinition.setRoot("VARIANT_TREE");
  m_oDefinition.clearModelList();
  m_oDefinition.m_vecTags.clear();
  m_oDefinition.parseVMDFileFromDisk(strPath);
  m_strSkeletonId = m_oDefinition.getSkeletonIdFromModels();
  m_oDefinition.m_nId = 1;
  m_fLoadTime = getTimeSeconds();
  if (m_hWnd) {
    setText("VMD: [" + m_oDefinition.m_strName + "]");
    buildItems();
    ShowWindow(m_hWnd, SW_SHOW);
  }
  return true;
}

HTREEITEM vmd_tree_view::insertItem(HTREEITEM hParent, const std::string& strText, vmd_node_info* poPayload,
                                    int nImage, bool bBold, bool bDisabled) {
  TVINSERTSTRUCTA ins{};
  ins.hParent = hParent;
  ins.hInsertAfter = TVI_SORT;
  std::vector<char> text(strText.begin(), strText.end());
  text.push_back('\0');
  ins.itemex.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
  ins.itemex.pszText = text.data();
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
  return reinterpret_cast<HTREEITEM>(SendMessageA(m_hWnd, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
}

void vmd_tree_view::buildItems() {
  if (!m_hWnd) return;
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
  for (const auto& [key, spoChild] : oNode.children) {
    const vmd_tag_node* t = spoChild->value.get();
    if (!t) continue;
    auto spoPayload = std::make_shared<vmd_node_info>();
    spoPayload->m_oTag = *t;
    m_vecPayloads.insert(m_vecPayloads.begin(), spoPayload);
    const std::string modelName = getFileNameFromPath(t->m_strModel);
    HTREEITEM hItem = nullptr;
    const bool bDisabled = t->m_bReferenced != 0;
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
      else hItem = insertItem(hParent, "[SLOT]: " + t->m_strName, spoPayload.get(), IMAGE_SLOT, true, bDisabled);
    }
    // Children of an element without an item go under the nearest shown one.
    addTagItems(hItem ? hItem : hParent, *spoChild, nDepth + 1);
  }
}

vmd_node_info* vmd_tree_view::getPayload(HTREEITEM hItem) {
  if (!hItem || !m_hWnd) return nullptr;
  TVITEMA it{};
  it.mask = TVIF_HANDLE | TVIF_PARAM;
  it.hItem = hItem;
  if (!SendMessageA(m_hWnd, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it))) return nullptr;
  return reinterpret_cast<vmd_node_info*>(it.lParam);
}

std::string vmd_tree_view::getItemText(HTREEITEM hItem) {
  char buf[512] = {};
  TVITEMA it{};
  it.mask = TVIF_HANDLE | TVIF_TEXT;
  it.hItem = hItem;
  it.pszText = buf;
  it.cchTextMax = sizeof(buf);
  SendMessageA(m_hWnd, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
  return buf;
}

LRESULT vmd_tree_view::onStateIconClick(TVHITTESTINFO* hit) {
  if (!hit || !hit->hItem) return 0;
  TVITEMA it{};
  it.mask = TVIF_HANDLE | TVIF_STATE;
  it.stateMask = TVIS_STATEIMAGEMASK;
  it.hItem = hit->hItem;
  SendMessageA(m_hWnd, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
  // State image 1: the box is clear and is being ticked.
  setItemTicked(hit->hItem, ((it.state & TVIS_STATEIMAGEMASK) >> 12) == 1);
  return 0;
}

void vmd_tree_view::setItemTicked(HTREEITEM hItem, bool bTicked) {
  vmd_node_info* poPayload = getPayload(hItem);
  if (!poPayload) return;
  // The nearest ancestor with an attachment point.
  vmd_node_info* poAttach = nullptr;
  for (HTREEITEM h = reinterpret_cast<HTREEITEM>(SendMessageA(m_hWnd, TVM_GETNEXTITEM, TVGN_PARENT,
                                                              reinterpret_cast<LPARAM>(hItem)));
       h && !poAttach;
       h = reinterpret_cast<HTREEITEM>(SendMessageA(m_hWnd, TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(h)))) {
    vmd_node_info* p = getPayload(h);
    if (p && !p->m_oTag.m_strAttachPoint.empty()) poAttach = p;
  }

  if (!bTicked) {
    if (m_poView) {
      m_poView->removeVariantModel(poPayload);
    } else {
      if (m_poVariant && poPayload->m_spoModel) m_poVariant->removeRigidModel(poPayload);
      if (poPayload->m_spoModel) poPayload->m_spoModel->releaseMeshes();
      poPayload->m_spoModel.reset();
    }
    return;
  }
  if (poPayload->m_oTag.m_strModel.empty()) return;
  if (!m_poVariant || !m_poView) {
    poPayload->m_spoModel.reset();
    return;
  }
  int nAttachBone = -1;
  if (poAttach && m_poAnimFile) {
    const u32 n = std::min(m_poAnimFile->m_oHeader.m_nBoneCount, ANIM_MAX_BONES);
    for (u32 i = 0; i < n; ++i) {
      if (poAttach->m_oTag.m_strAttachPoint == m_poAnimFile->m_oBones[i].m_szName) {
        nAttachBone = static_cast<int>(i);
        break;
      }
    }
  }
  // The view builds the model with its device and draws it from the next frame.
  m_poView->addVariantModel(poPayload, nAttachBone);
}
