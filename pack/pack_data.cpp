#include "pack/pack_data.h"
#include <windows.h>
#include <fstream>
#include <memory>
#include <new>
#include "foundation/helpers.h"
#include "foundation/log_file.h"
#include "foundation/wide_path.h"

namespace {
// Opens the archive and checks that the node's bytes lie inside it.
bool openSlice(const pack_file_node& node, std::ifstream& in, const char* where) {
  if (!openFileStream(in, node.m_strPackPath, std::ios::in | std::ios::binary))
    return setLastError(std::string(where) + ": cannot open '" + node.m_strPackPath + "'");
  in.seekg(0, std::ios::end);
  std::streamoff end = in.tellg();
  if (end < 0 || static_cast<u64>(node.m_nOffset) + node.m_nSize > static_cast<u64>(end))
    return setLastError(std::string(where) + ": '" + node.m_strPackPath + "' is shorter than the packed file '" +
                        node.m_strFileName + "'");
  in.seekg(node.m_nOffset, std::ios::beg);
  if (!in) return setLastError(std::string(where) + ": cannot seek in '" + node.m_strPackPath + "'");
  return true;
}

// The node's bytes in a new[] buffer (a size of 0 gives an empty allocation).
u8* readSlice(const pack_file_node& node, const char* where) {
  std::ifstream in;
  if (!openSlice(node, in, where)) return nullptr;
  u8* pData = new (std::nothrow) u8[node.m_nSize ? node.m_nSize : 1];
  if (!pData) {
    setLastError(std::string(where) + ": not enough memory for '" + node.m_strFileName + "'");
    return nullptr;
  }
  if (node.m_nSize && !in.read(reinterpret_cast<char*>(pData), node.m_nSize)) {
    delete[] pData;
    setLastError(std::string(where) + ": cannot read '" + node.m_strFileName + "' from '" + node.m_strPackPath + "'");
    return nullptr;
  }
  return pData;
}
}  // namespace

u8* pack_file_node::readData(bool keep) {
  u8* pData = readSlice(*this, "pack_file_node::readData()");
  if (!pData || !keep) return pData;
  delete[] m_pData;
  m_pData = pData;
  return pData;
}

bool isSafeFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 32 || c == 127) return false;
    if (std::string("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string::npos) return false;
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  // Windows opens a device for these names whatever the extension.
  std::string stem = toLower(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static const char* const kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const char* d : kDevices)
    if (stem == d) return false;
  if (stem.size() >= 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0)) {
    // The port number may also be a superscript one, two or three, which
    // Windows treats as a device too: one byte in the Western code page, two
    // in UTF-8.
    const std::string port = stem.substr(3);
    static const char* const kPorts[] = {"\xB9", "\xB2", "\xB3", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
    if (port.size() == 1 && port[0] >= '0' && port[0] <= '9') return false;
    for (const char* p : kPorts)
      if (port == p) return false;
  }
  return true;
}

int pack_file_node::extractToFolder(std::string folder) const {
  const pack_file_node& node = *this;
  const char* where = "pack_file_node::extractToFolder()";
  if (!isSafeFileName(node.m_strFileName)) {
    setLastError(std::string(where) + ": '" + node.m_strFileName + "' is not a file name that can be written safely");
    return 0;
  }
  // Read first: a failure leaves nothing on disk.
  std::unique_ptr<u8[]> pData(readSlice(node, where));
  if (!pData) return 0;

  if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += '\\';
  const std::string target = folder + node.m_strFileName;
  // A file already there is replaced only once the new bytes are on disk.
  if (!writeFileReplacing(target, pData.get(), node.m_nSize)) {
    setLastError(std::string(where) + ": cannot write '" + target + "'");
    return 0;
  }
  return 1;
}

std::string& makeCacheName(cstr_ref path) {
  std::string& strName = perThreadString(kCacheNameSlot);
  strName = path;
  for (auto& c : strName)
    if (c == '/' || c == ':' || c == '\\') c = '_';
  return strName;
}
