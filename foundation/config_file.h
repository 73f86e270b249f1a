#pragma once
// The configuration store behind "config.cfg": keys, each with an ordered list
// of string values, kept in two class-wide maps so every object sees one set.
// Every operation locks the store; callers on any thread may use it.
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include "foundation/base.h"
#include "foundation/types.h"

#define CONVERTED_ANIM_FILES "CONVERTED_ANIM_FILES"
#define FOLDER_BOX_TEXT_SAVED "FOLDER_BOX_TEXT_SAVED"

class config_file : public base {
public:
  config_file() = default;
  ~config_file() override = default;

  // Replaces the whole store with the file's statements. 1 when read, 0 when
  // the file cannot be opened (the store is then empty and save writes there).
  int load(cstr_ref path);
  // Writes every key in key order to path, or to the loaded path when path is
  // empty. Writes a temporary file and replaces the old one, so a failed save
  // keeps the previous configuration. 1 when written, else 0.
  int save(cstr_ref path = std::string());

  std::vector<std::string> getValues(cstr_ref key);
  bool addValues(cstr_ref key, std::vector<std::string> values, bool bAtFront = false);
  void removeKey(cstr_ref key);
  bool removeValues(cstr_ref key, std::vector<std::string> values);
  bool hasValue(cstr_ref key, cstr_ref value);
  bool containsValue(cstr_ref key, cstr_ref value);

  const std::string& getPath() const { return m_strPath; }
  const std::string& getErrorText() const { return m_strError; }

  // The process-wide store and the lock that guards it. Code that changes the
  // maps directly takes the lock first.
  static std::map<std::string, std::vector<std::string>> sm_oValues;
  static std::map<std::string, std::vector<int>> sm_oTypes;
  static std::recursive_mutex& mutex();

private:
  bool readId();
  bool readValue();
  bool hasValueLocked(const std::string& lowerKey, cstr_ref value);

  std::string m_strCurrentId;
  std::string m_strCurrentValue;
  std::string m_strText;
  u32 m_nCursor = 0;
  std::string m_strPath;
  std::string m_strError;
};

extern config_file g_oConfig;
