/*
 * Turns a variant mesh definition into a tree of vmd_tag_node under a root that is registered in
 * g_oVariantTrees. buildTree adds the top element, and walkChildren then adds its children
 * recursively, calling fillTag on each one. fillTag follows "wsmodel" and nested-definition
 * references through readReferenced: a nested definition's tags are built under the referring tag
 * by buildSubtree, and a "wsmodel" fills that tag's material table. m_vecReading, m_nFilesRead and
 * m_nXmlDepth are shared across all files of one build. writeXmlText turns the tags that came from
 * the definition itself back into XML.
 */
#include "render/vmd_document.h"
#include <algorithm>
#include <sstream>
#include "foundation/helpers.h"

u32 g_nVmdTagId = 0;
std::map<std::string, std::shared_ptr<vmd_tree_node>> g_oVariantTrees;

namespace {

// Lowers ASCII letters and turns '/' into '\\', so "Units/A.XML" and "units\\a.xml" give the same
// key in the cycle check.
std::string lowerPath(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '/') c = '\\';
  }
  return s;
}

const char* const kMemoryError = "variant_mesh_def::parseFileFromMemory(): load XML data from memory failed: ";

}  // namespace

// Because the counter is never reset, keys stay unique across every document built in the process.
std::string makeTagId() { return "id_" + std::to_string(g_nVmdTagId++); }

void setWsModelMaterial(vmd_material_list& table, u32 lod, u32 part, const vmd_material& material) {
  // Every LOD list is widened to at least part + 1 entries, not only the one being set. Example: a
  // 1x1 table with lod 2, part 3 grows to 3 lists of 4 materials each, and then [2][3] is set.
  if (lod >= table.size()) table.resize(lod + 1);
  for (auto& list : table)
    if (list.size() < part + 1) list.resize(part + 1);
  table[lod][part] = material;
}

// ---------------------------------------------------------------- vmd_xml_element

void vmd_xml_element::fromNode(const pugi::xml_node& oNode) {
  m_strName = oNode.name();
  m_strValue = oNode.text().get();
  m_oAttributes.clear();
  // A repeated attribute name keeps its last value.
  for (const pugi::xml_attribute& a : oNode.attributes()) m_oAttributes[a.name()] = a.value();
}

pugi::xml_node vmd_xml_element::toNode(pugi::xml_node& oParent) const {
  // A text node has an empty name. Its value was taken as m_strValue by fromNode, and it becomes a
  // pcdata child. An element's text reaches the output this way, because walkChildren turned the
  // element's pcdata child into a tag of its own.
  if (m_strName.empty()) {
    pugi::xml_node t = oParent.append_child(pugi::node_pcdata);
    t.set_value(m_strValue.c_str());
    return t;
  }
  pugi::xml_node n = oParent.append_child(m_strName.c_str());
  for (const auto& [k, v] : m_oAttributes) n.append_attribute(k.c_str()) = v.c_str();
  return n;
}

void fillTagFromXml(vmd_tag_node& oTag, const pugi::xml_node& oXml, vmd_tree_node* poOwn, vmd_tree_node* poParent) {
  oTag.m_strElement = oXml.name();
  // A missing attribute reads as an empty string.
  oTag.m_strName = oXml.attribute("name").value();
  oTag.m_strAttachPoint = oXml.attribute("attach_point").value();
  oTag.m_strModel = oXml.attribute("model").value();
  oTag.m_strImposterModel = oXml.attribute("imposter_model").value();
  oTag.m_strDefinition = oXml.attribute("definition").value();
  oTag.m_strText = oXml.text().get();
  // Reset here; addTag and the readers set it after this call when the tag is referenced.
  oTag.m_bReferenced = 0;
  oTag.m_oXmlNode = oXml;
  oTag.m_poTreeNode = poOwn;
  oTag.m_poParentTreeNode = poParent;
  oTag.m_oElement.fromNode(oXml);
}

// ---------------------------------------------------------------- vmd_document

vmd_document::~vmd_document() = default;

vmd_document::read_result vmd_document::readInternalFile(const std::string&, std::vector<u8>&) { return READ_NO_TREE; }

void vmd_document::reportError(const std::string& strText) { m_strLastError = strText; }

bool vmd_document::setRoot(const std::string& strName) {
  // Replaces the registry entry of that name, so the earlier tree is freed once no other
  // shared_ptr holds it. m_poRoot is a plain alias of m_spoRoot.
  m_spoRoot = std::make_shared<vmd_tree_node>();
  m_spoRoot->name = strName;
  m_spoRoot->flag = true;
  m_spoRoot->root = m_spoRoot.get();
  g_oVariantTrees[strName] = m_spoRoot;
  m_poRoot = m_spoRoot.get();
  // Answers false in every case.
  return false;
}

u32 vmd_document::clearModelList() {
  m_vecModels.clear();
  return 0;
}

bool vmd_document::clear() {
  m_vecModels.clear();
  return true;
}

bool vmd_document::parseVMDFromMemory(const u8* pBytes, size_t nSize, const std::string& strPath) {
  m_oDocument.reset();
  const pugi::xml_parse_result r = m_oDocument.load_buffer(pBytes, nSize);
  if (!r) {
    reportError(std::string(": variant_mesh_def::parseVMDFileFromDisk(cstr_ref _strPath): XML ERROR\r\n:") +
                r.description() + " Offset: " + std::to_string(r.offset));
    return false;
  }
  // The name is set only after a successful parse.
  m_strName = getFileNameFromPath(strPath);
  return buildTree();
}

std::shared_ptr<vmd_tag_node> vmd_document::addTag(vmd_tree_node& oParent, const pugi::xml_node& oXml, bool bReferenced) {
  auto spoTag = std::make_shared<vmd_tag_node>();
  // The tree node holds the tag through its value, under a fresh "id_N" key.
  vmd_tree_node* poOwn = oParent.addChild(makeTagId());
  poOwn->value = spoTag;
  fillTagFromXml(*spoTag, oXml, poOwn, &oParent);
  // Set after fillTagFromXml, which resets the flag to 0.
  if (bReferenced) spoTag->m_bReferenced = 1;
  return spoTag;
}

bool vmd_document::buildTree() {
  // The top element gets a tag but is not passed to fillTag, so only its descendants can follow
  // references.
  if (!m_poRoot) setRoot("VARIANT_TREE");
  const pugi::xml_node x = m_oDocument.first_child();
  auto spoTag = addTag(*m_poRoot, x, false);
  m_vecTags.push_back(spoTag);
  m_nXmlDepth = 1;
  // The file counters start again for each build.
  m_nFilesRead = 0;
  m_vecReading.clear();
  walkChildren(x, *spoTag->m_poTreeNode, false, true, 1);
  return true;
}

bool vmd_document::walkChildren(const pugi::xml_node& oXml, vmd_tree_node& oParent, bool bReferenced, bool bKeepTags,
                                u32 nDepth) {
  // The depth limit is checked only for elements that have children. Leaves are never refused, so
  // the deepest tags built sit at depth VMD_MAX_XML_DEPTH.
  if (!oXml.first_child()) return true;
  if (nDepth >= VMD_MAX_XML_DEPTH) {
    reportError("variant_mesh_def::buildTree(): elements nested deeper than " + std::to_string(VMD_MAX_XML_DEPTH) +
                " levels; the deeper ones are left out");
    return false;
  }
  bool bOk = true;
  // pugi walks every node type, so pcdata children become tags with an empty element name.
  for (pugi::xml_node c = oXml.first_child(); c; c = c.next_sibling()) {
    auto spoTag = addTag(oParent, c, bReferenced);
    if (bKeepTags) m_vecTags.push_back(spoTag);
    m_nXmlDepth = nDepth + 1;
    // Runs before the element's own children are walked. A referenced file's tags go under this
    // tag first, at the depth just stored in m_nXmlDepth.
    fillTag(*spoTag);
    // The recursive call comes before && bOk, so a failure in one sibling does not stop the walk
    // of the siblings after it.
    bOk = walkChildren(c, *spoTag->m_poTreeNode, bReferenced, bKeepTags, nDepth + 1) && bOk;
  }
  return bOk;
}

bool vmd_document::readReferenced(const std::string& strPath, std::vector<u8>& vecBytes) {
  const std::string key = lowerPath(strPath);
  // The chain holds only files whose read succeeded and that are still being parsed. Example:
  // while reading a.xml > b.xml, a reference from b to a.xml reports "a.xml > b.xml > a.xml".
  if (std::find(m_vecReading.begin(), m_vecReading.end(), key) != m_vecReading.end()) {
    std::string chain;
    for (const std::string& s : m_vecReading) chain += s + " > ";
    reportError("variant_mesh_def::fillTag(): " + strPath + " refers back to itself: " + chain + key);
    return false;
  }
  if (m_vecReading.size() >= VMD_MAX_FILE_DEPTH) {
    reportError("variant_mesh_def::fillTag(): " + strPath + ": files nested deeper than " +
                std::to_string(VMD_MAX_FILE_DEPTH) + " levels");
    return false;
  }
  if (m_nFilesRead >= VMD_MAX_FILES_READ) {
    reportError("variant_mesh_def::fillTag(): " + strPath + ": more than " + std::to_string(VMD_MAX_FILES_READ) +
                " referenced files read for one definition");
    return false;
  }
  // Counted before the read, so failed reads also use up the limit.
  ++m_nFilesRead;
  switch (readInternalFile(strPath, vecBytes)) {
  case READ_OK:
    return true;
  case READ_NO_TREE:
    reportError("variant_mesh_def::fillTag(): pack_file::sm_poPathTree == nullptr");
    return false;
  case READ_NOT_FOUND:
    reportError("variant_mesh_def::fillTag(): pfn = nullptr: problem findinh path");
    return false;
  default:
    reportError("variant_mesh_def::fillTag(): cannot read " + strPath);
    return false;
  }
}

bool vmd_document::fillTag(vmd_tag_node& oTag) {
  // A "wsmodel" path in the model attribute takes precedence over a definition attribute when both
  // are present.
  const bool bWsModel = std::string(getFileExtension(oTag.m_strModel.c_str())) == "wsmodel";
  if (!bWsModel && oTag.m_strDefinition.empty()) {
    // A tag with neither a model nor a definition adds nothing to m_vecModels.
    if (!oTag.m_strModel.empty()) {
      oTag.m_strModelPath = oTag.m_strModel;
      m_vecModels.push_back(oTag.m_strModel);
    }
    return false;
  }
  const std::string& strPath = bWsModel ? oTag.m_strModel : oTag.m_strDefinition;
  std::vector<u8> bytes;
  if (!readReferenced(strPath, bytes)) return false;
  oTag.m_bReferenced = 1;
  // Pushed only for the time the file is parsed, so the fillTag calls nested inside it see the
  // full chain of files.
  m_vecReading.push_back(lowerPath(strPath));
  if (bWsModel) parseWsModelFromMemory(bytes.data(), bytes.size(), oTag);
  else parseFileFromMemory(bytes.data(), bytes.size(), oTag);
  m_vecReading.pop_back();
  return false;
}

bool vmd_document::loadDocument(const u8* pBytes, size_t nSize, vmd_tag_node& oTag) {
  oTag.m_spoDocument = std::make_shared<pugi::xml_document>();
  const pugi::xml_parse_result r = oTag.m_spoDocument->load_buffer(pBytes, nSize);
  // When the parse fails, the document is dropped, so m_spoDocument is null afterwards.
  if (r) return true;
  reportError(std::string(kMemoryError) + r.description());
  oTag.m_spoDocument.reset();
  return false;
}

bool vmd_document::parseFileFromMemory(const std::vector<u8>& vecBytes, vmd_tag_node& oTag) {
  if (!loadDocument(vecBytes.data(), vecBytes.size(), oTag)) return false;
  const bool bResult = buildTree();
  oTag.m_spoDocument.reset();
  return bResult;
}

bool vmd_document::parseFileFromMemory(const u8* pBytes, size_t nSize, vmd_tag_node& oTag) {
  if (!loadDocument(pBytes, nSize, oTag)) return false;
  oTag.m_bReferenced = 1;
  const bool bResult = buildSubtree(oTag);
  oTag.m_spoDocument.reset();
  return bResult;
}

bool vmd_document::buildSubtree(vmd_tag_node& oTag) {
  if (!oTag.m_spoDocument || !oTag.m_poTreeNode) return false;
  const pugi::xml_node x = oTag.m_spoDocument->first_child();
  // The referenced file's top element sits one level below oTag. Example: with oTag at depth 5,
  // that element is at 6 and its children start at 7.
  const u32 nDepth = m_nXmlDepth + 1;
  if (nDepth >= VMD_MAX_XML_DEPTH) {
    reportError("variant_mesh_def::buildTree(): elements nested deeper than " + std::to_string(VMD_MAX_XML_DEPTH) +
                " levels; the deeper ones are left out");
    return false;
  }
  auto spoSub = addTag(*oTag.m_poTreeNode, x, true);
  // The parent pointer is oTag's parent, so the subtree hangs under oTag in the tree but names
  // oTag's parent as its parent.
  spoSub->m_poParentTreeNode = oTag.m_poParentTreeNode;
  const u32 nSaved = m_nXmlDepth;
  walkChildren(x, *spoSub->m_poTreeNode, true, true, nDepth);
  // Restored for the caller's walk, since walkChildren overwrote it.
  m_nXmlDepth = nSaved;
  return true;
}

bool vmd_document::parseWsModelFromMemory(const u8* pBytes, size_t nSize, vmd_tag_node& oTag) {
  if (!loadDocument(pBytes, nSize, oTag)) return false;
  const pugi::xml_node root = oTag.m_spoDocument->first_child();
  // A missing "geometry" child gives an empty path, which is still recorded.
  oTag.m_strModelPath = root.child("geometry").text().get();
  m_vecModels.push_back(oTag.m_strModelPath);
  for (const pugi::xml_node& m : root.child("materials").children()) {
    // A missing or non-numeric index reads as 0.
    const u32 part = m.attribute("part_index").as_uint(0);
    const u32 lod = m.attribute("lod_index").as_uint(0);
    // The bound keeps the table at no more than 256 by 256 entries.
    if (part > VMD_MAX_MATERIAL_INDEX || lod > VMD_MAX_MATERIAL_INDEX) {
      reportError("variant_mesh_def::parseWsModelFromMemory(): lod_index " + std::to_string(lod) + " or part_index " +
                  std::to_string(part) + " above " + std::to_string(VMD_MAX_MATERIAL_INDEX) + "; material skipped");
      continue;
    }
    vmd_material material;
    material.m_strMaterialPath = m.text().get();
    parseXMLMaterial_FromInternalPath(material.m_strMaterialPath, material);
    // A later material with the same lod and part overwrites the earlier one.
    setWsModelMaterial(oTag.m_vecMaterials, lod, part, material);
  }
  oTag.m_spoDocument.reset();
  return true;
}

bool vmd_document::parseXMLMaterial_FromInternalPath(const std::string& strPath, vmd_material& oMaterial) {
  std::vector<u8> bytes;
  const read_result r = readInternalFile(strPath, bytes);
  // A missing tree and a missing entry share the same message.
  if (r == READ_NO_TREE || r == READ_NOT_FOUND) {
    reportError("variant_mesh_def::parseXMLMaterial_FromInternalPath(): ppfnFile == nullptr");
    return false;
  }
  if (r != READ_OK) {
    reportError("variant_mesh_def::parseXMLMaterial_FromInternalPath(): spoBuffer = false");
    return false;
  }
  // A file that is not well-formed gives the textures read before the fault.
  pugi::xml_document doc;
  doc.load_buffer(bytes.data(), bytes.size());
  for (const pugi::xml_node& t : doc.child("material").child("textures").children("texture")) {
    const std::string slot = t.child("slot").text().get();
    const char* source = t.child("source").text().get();
    // Slots are matched exactly and unknown slots are ignored; a repeated slot keeps its last
    // source, and a missing "source" gives an empty string.
    if (slot == "s_diffuse") oMaterial.m_strDiffuse = source;
    else if (slot == "s_normal") oMaterial.m_strNormal = source;
    else if (slot == "s_specular") oMaterial.m_strSpecular = source;
    else if (slot == "s_gloss") oMaterial.m_strGloss = source;
    else if (slot == "s_mask") oMaterial.m_strMask = source;
  }
  // Answers false in every case, even after textures were filled.
  return false;
}

std::string vmd_document::writeXmlText() {
  pugi::xml_document out;
  if (m_poRoot) {
    // Depth-first over the tree, skipping what referenced files built.
    struct item {
      const vmd_tree_node* node;
      pugi::xml_node parent;
    };
    std::vector<item> stack;
    // Children are pushed in reverse, so they pop in map key order.
    for (auto it = m_poRoot->children.rbegin(); it != m_poRoot->children.rend(); ++it)
      stack.push_back({it->second.get(), out});
    while (!stack.empty()) {
      item i = stack.back();
      stack.pop_back();
      const vmd_tag_node* t = i.node->value.get();
      // A tag with m_bReferenced set is left out together with everything under it. This covers
      // tags built from a referenced file and the tag that loaded one.
      if (!t || t->m_bReferenced) continue;
      pugi::xml_node n = t->m_oElement.toNode(i.parent);
      // Text nodes have no children to push.
      if (t->m_strElement.empty()) continue;
      for (auto it = i.node->children.rbegin(); it != i.node->children.rend(); ++it)
        stack.push_back({it->second.get(), n});
    }
  }
  std::ostringstream s;
  out.save(s);
  return s.str();
}
