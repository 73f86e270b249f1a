#include "formats/fragment_readers.h"

u32 _str::serialize(memory_file& reader) {
  m_nLength = 0;
  reader.read(&m_nLength, 2);
  if (m_nLength == 0) return 0;
  // The reader copies nothing past its data: text the file does not hold
  // stays zero.
  m_strText.assign(m_nLength, '\0');
  reader.read(&m_strText[0], m_nLength);
  return 1;
}

u32 FRAGMENT_BIN_HEADER::serialize(memory_file& reader) {
  m_oName.serialize(reader);
  reader.read(&m_nValue1, 4);
  reader.read(&m_nValue2, 4);
  reader.read(&m_nValue3, 4);
  return 1;
}
