#pragma once
// Records of the animation fragment and table files, and the object reader.
// The main window makes the readers at start-up; nothing reads with them yet.
#include <string>
#include <vector>
#include "foundation/memory_file.h"
#include "foundation/types.h"

class _serializer {
public:
  virtual ~_serializer() = default;
  // Reads the object at the reader's cursor.
  virtual u32 serialize(memory_file& reader) = 0;
  virtual bool isValid() { return true; }
  virtual bool write() { return true; }
};

// u16 length and that many characters.
class _str : public _serializer {
public:
  // 0 when the length read is 0, else 1; the text has the length read
  // (zeros where the reader's data ends).
  u32 serialize(memory_file& reader) override;
  u16 m_nLength = 0;
  std::string m_strText;
};

class FRAGMENT_BIN_HEADER : public _serializer {
public:
  // The name and three u32; always 1.
  u32 serialize(memory_file& reader) override;
  _str m_oName;
  u32 m_nValue1 = 0;
  u32 m_nValue2 = 0;
  u32 m_nValue3 = 0;
};

class animation_table : private memory_file {
public:
  ~animation_table() override = default;
  FRAGMENT_BIN_HEADER m_oHeader;
  std::string m_strName;
  std::vector<FRAGMENT_BIN_HEADER> m_vecEntries;
};

class obj_reader : public memory_file {
public:
  struct element32 { u8 bytes[32]; };
  ~obj_reader() override = default;
  std::vector<element32> m_vecVertices;
  std::vector<u16> m_vecIndices;
  std::vector<u16> m_vecGroups;
  std::string m_strName;
};
