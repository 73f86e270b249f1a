/*
 * Connects vmd_document to the mounted archives and to disk. Referenced files come from the
 * archive path tree, and every failure is stored in m_strLastError and also passed to
 * setLastError. A definition file is read, checked as XML, then handed to parseVMDFromMemory.
 * writeXml saves the rebuilt XML text, and getSkeletonIdFromModels reads the collected models in
 * turn until one header names a skeleton.
 */
#include "render/variant_mesh_def.h"
#include <fstream>
#include <memory>
#include <new>
#include "formats/rmv2_file.h"
#include "foundation/log_file.h"
#include "foundation/wide_path.h"
#include "pack/pack_data.h"
#include "pack/pack_file.h"
#include "pack/path_node.h"

variant_mesh_def::~variant_mesh_def() = default;

// Copies m_nSize bytes of the entry into vecBytes; the unique_ptr frees the buffer readData
// returned. READ_NO_TREE means nothing is mounted, and READ_FAILED means the entry exists but gave
// no data.
vmd_document::read_result variant_mesh_def::readInternalFile(const std::string& strPath, std::vector<u8>& vecBytes) {
  path_node* poTree = pack_file::sm_poPathTree;
  if (!poTree) return READ_NO_TREE;
  pack_file_node* poNode = poTree->getNodeFromInternalPath(strPath);
  if (!poNode) return READ_NOT_FOUND;
  std::unique_ptr<u8[]> p(readData(*poNode, false));
  if (!p) return READ_FAILED;
  vecBytes.assign(p.get(), p.get() + poNode->m_nSize);
  return READ_OK;
}

void variant_mesh_def::reportError(const std::string& strText) {
  vmd_document::reportError(strText);
  setLastError(strText);
}

bool variant_mesh_def::readDefinitionFile(const std::string& strPath, std::vector<u8>& vecBytes) {
  const std::string strPrefix = ": variant_mesh_def::parseVMDFileFromDisk(cstr_ref _strPath): XML ERROR\r\n:";
  std::ifstream f;
  // Opened at the end, so the tellg below gives the file size in bytes.
  openFileStream(f, strPath, std::ios::binary | std::ios::ate);
  // A file that cannot be opened is reported as the XML reader reports it
  // (it never reads from a file that is not open); so is one larger than
  // the memory can hold.
  const std::streamoff n = f.is_open() ? static_cast<std::streamoff>(f.tellg()) : -1;
  if (n < 0) {
    reportError(strPrefix + "File was not found Offset: 0");
    return false;
  }
  try {
    vecBytes.assign(static_cast<size_t>(n), 0);
  } catch (const std::bad_alloc&) {
    reportError(strPrefix + "Could not allocate memory Offset: 0");
    return false;
  }
  f.seekg(0);
  if (n > 0 && !f.read(reinterpret_cast<char*>(vecBytes.data()), n)) {
    reportError(strPrefix + "Error reading from file/stream Offset: 0");
    return false;
  }
  // A throwaway document: the check builds nothing, and parseVMDFromMemory parses the same bytes a
  // second time. An empty file has no root element, so it fails here.
  pugi::xml_document oCheck;
  const pugi::xml_parse_result r = oCheck.load_buffer(vecBytes.data(), vecBytes.size());
  if (!r) {
    reportError(strPrefix + r.description() + " Offset: " + std::to_string(r.offset));
    return false;
  }
  return true;
}

bool variant_mesh_def::parseVMDFileFromDisk(const std::string& strPath) {
  // Emptied first so that a file that fails leaves no earlier document behind.
  m_oDocument.reset();
  std::vector<u8> bytes;
  if (!readDefinitionFile(strPath, bytes)) return false;
  const bool bOk = parseVMDFromMemory(bytes.data(), bytes.size(), strPath);
  // The tree view checks for id 1 before it builds items from a loaded definition; a failed parse
  // leaves the id as it was.
  if (bOk) m_nId = 1;
  return bOk;
}

bool variant_mesh_def::writeXml(const std::string& strPath) {
  std::ofstream f;
  if (!openFileStream(f, strPath, std::ios::binary | std::ios::trunc))
    return setLastError("variant_mesh_def::writeXml(): cannot create " + strPath);
  f << writeXmlText();
  // True only while the stream is still good after the whole text has been written.
  return static_cast<bool>(f);
}

std::string variant_mesh_def::getSkeletonIdFromModels() {
  // Nothing mounted: no model can be read, so none names a skeleton.
  path_node* poTree = g_poPathTree;
  if (!poTree) return std::string();
  // Models are tried in the order the reader met them; an entry that is missing or unreadable is
  // skipped, not treated as an error.
  for (const std::string& path : m_vecModels) {
    pack_file_node* poNode = poTree->getNodeFromInternalPath(path);
    if (!poNode) continue;
    u8* p = readData(*poNode, false);
    if (!p) continue;
    auto poModel = std::make_unique<rmv2_file>();
    // The model takes the buffer; whatever the parse answers, the header
    // read names the skeleton.
    poModel->parseFileFromMemory(p, poNode->m_nSize, std::string());
    const std::string id = poModel->getSkeletonId();
    if (!id.empty()) return id;
  }
  return std::string();
}
