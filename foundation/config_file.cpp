/*
 * Reads a lower-cased key and value text file into class-wide maps and writes it back. load
 * normalises the bytes, then readId and readValue share m_nCursor to parse statements of the form
 * key = value, value; and save rebuilds that form from sm_oValues. Every public call takes the
 * recursive mutex, while hasValueLocked expects its caller to hold it already.
 */
#include "foundation/config_file.h"
#include <cstdio>
#include <fstream>
#include <windows.h>
#include "foundation/helpers.h"
#include "foundation/wide_path.h"

std::map<std::string, std::vector<std::string>> config_file::sm_oValues;
std::map<std::string, std::vector<int>> config_file::sm_oTypes;
config_file g_oConfig;

// A function-local static, so the mutex exists on first use even when another object's static
// initialisation calls into the store.
std::recursive_mutex& config_file::mutex() {
  static std::recursive_mutex s_oMutex;
  return s_oMutex;
}

namespace {
bool isKeyChar(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

int config_file::load(cstr_ref path) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  for (auto& it : sm_oValues) it.second.clear();
  sm_oValues.clear();
  sm_oTypes.clear();
  m_strText.clear();
  m_strError.clear();
  // Stored before the open, so after a failed open a save with no path still writes to this file.
  m_strPath = path;

  std::ifstream in;
  if (!openFileStream(in, path, std::ios::in | std::ios::binary)) return 0;
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Text mode reading: a CR LF pair reads as LF and a Ctrl+Z byte ends the
  // text; every letter A-Z is lower-cased. Other bytes stay as they are: the
  // values are UTF-8 paths.
  m_strText.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\x1A') break;
    // Only a CR directly before an LF is dropped; a lone CR stays and later parses as a separator.
    if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    // Keys and values, quoted ones too, end up lower-case, which is why the lookups lower-case
    // their key.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    m_strText.push_back(c);
  }

  m_nCursor = 0;
  // Each pass reads one key, then its values up to ';' or the end. An empty key stops parsing with
  // m_strError set, yet load still returns 1.
  while (readId()) {
    while (readValue()) {
    }
  }
  return 1;
}

bool config_file::readId() {
  m_strCurrentId.clear();
  const u32 n = static_cast<u32>(m_strText.size());
  while (m_nCursor < n) {
    char c = m_strText[m_nCursor];
    if (c == ';' || isBlank(c) || c == '\r' || c == '\n') ++m_nCursor;
    else break;
  }
  if (m_nCursor >= n) {
    m_strCurrentId = "DONE";
    return false;
  }
  while (m_nCursor < n && isKeyChar(m_strText[m_nCursor])) m_strCurrentId.push_back(m_strText[m_nCursor++]);
  // A key that runs to the end of the text is dropped without an error.
  if (m_nCursor >= n) {
    m_strCurrentId = "DONE";
    return false;
  }
  if (m_strCurrentId.empty()) {
    m_strError = "Id has length = 0";
    return false;
  }
  while (m_nCursor < n && (isBlank(m_strText[m_nCursor]) || m_strText[m_nCursor] == '=')) ++m_nCursor;
  return true;
}

bool config_file::readValue() {
  m_strCurrentValue.clear();
  const u32 n = static_cast<u32>(m_strText.size());
  while (m_nCursor < n) {
    char c = m_strText[m_nCursor];
    if (isBlank(c) || c == ',' || c == '\n' || c == '\r') ++m_nCursor;
    else break;
  }
  if (m_nCursor >= n) return false;
  if (m_strText[m_nCursor] == '"') {
    ++m_nCursor;
    while (m_nCursor < n && m_strText[m_nCursor] != '"') m_strCurrentValue.push_back(m_strText[m_nCursor++]);
    if (m_nCursor < n) ++m_nCursor;
  } else {
    while (m_nCursor < n) {
      char c = m_strText[m_nCursor];
      if (isBlank(c) || c == ';' || c == ',') break;
      m_strCurrentValue.push_back(c);
      ++m_nCursor;
    }
  }
  // An empty value, as from two adjacent quotes, is stored too.
  sm_oValues[m_strCurrentId].push_back(m_strCurrentValue);
  // For the text a = "x", y; the first call stops at ',' and returns true, the second reads y,
  // stops at ';' and returns false, and the next readId skips the ';'.
  return m_nCursor < n && m_strText[m_nCursor] != ';';
}

int config_file::save(cstr_ref path) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  const std::string target = path.empty() ? m_strPath : path;
  if (target.empty()) return 0;

  std::string out;
  for (const auto& it : sm_oValues) {
    out += it.first;
    out += " = ";
    for (size_t i = 0; i < it.second.size(); ++i) {
      if (i) out += ", ";
      // The lone CR before each quote is read back by readValue as a separator, so the saved file
      // loads again as the same values.
      out += "\r\"";
      out += it.second[i];
      out += "\"";
    }
    out += ";\r\n\r\n";
  }

  // Write beside the target and swap it in: the old file survives any failure.
  if (!writeFileReplacing(target, out.data(), out.size())) return 0;
  return 1;
}

std::vector<std::string> config_file::getValues(cstr_ref key) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  auto it = sm_oValues.find(toLower(key));
  return it == sm_oValues.end() ? std::vector<std::string>() : it->second;
}

bool config_file::hasValueLocked(const std::string& lowerKey, cstr_ref value) {
  auto it = sm_oValues.find(lowerKey);
  if (it == sm_oValues.end()) return false;
  for (const auto& v : it->second)
    if (v == value) return true;
  return false;
}

bool config_file::addValues(cstr_ref key, std::vector<std::string> values, bool bAtFront) {
  if (values.empty()) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex());
  const std::string lowerKey = toLower(key);
  std::vector<std::string> keep;
  for (auto& v : values)
    if (!hasValueLocked(lowerKey, v)) keep.push_back(v);
  for (auto& v : keep) {
    auto& list = sm_oValues[lowerKey];
    // With bAtFront each kept value goes to the front in turn, so adding a then b yields b, a,
    // then the earlier values.
    if (bAtFront) list.insert(list.begin(), toLower(v));
    else list.push_back(toLower(v));
    sm_oTypes[lowerKey].push_back(4);
  }
  return true;
}

void config_file::removeKey(cstr_ref key) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  const std::string lowerKey = toLower(key);
  sm_oValues.erase(lowerKey);
  sm_oTypes.erase(lowerKey);
}

bool config_file::removeValues(cstr_ref key, std::vector<std::string> values) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  // The key is looked up as given, not lower-cased, and true is returned even when no value
  // matched.
  auto it = sm_oValues.find(key);
  if (it == sm_oValues.end()) return false;
  std::vector<std::string> keep;
  for (auto& held : it->second) {
    bool drop = false;
    for (auto& v : values)
      if (held == v) { drop = true; break; }
    if (!drop) keep.push_back(held);
  }
  it->second.swap(keep);
  return true;
}

bool config_file::hasValue(cstr_ref key, cstr_ref value) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  return hasValueLocked(toLower(key), value);
}

bool config_file::containsValue(cstr_ref key, cstr_ref value) {
  std::lock_guard<std::recursive_mutex> lock(mutex());
  // Unlike hasValue, the key is matched as given, so only a lower-case key can find stored values.
  return hasValueLocked(key, value);
}
