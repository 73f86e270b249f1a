#include "formats/fragment_readers.h"

u32 _str::serialize(memory_file& reader) {
  m_strText.clear();
  m_nLength = 0;
  if (!reader.read(&m_nLength, 2) || m_nLength == 0) return 0;
  // The text is read only when all of it is there.
  if (m_nLength > reader.bytesLeft()) {
    m_nLength = 0;
    return 0;
  }
  m_strText.resize(m_nLength);
  if (!reader.read(&m_strText[0], m_nLength)) {
    m_strText.clear();
    return 0;
  }
  return 1;
}

u32 FRAGMENT_BIN_HEADER::serialize(memory_file& reader) {
  m_oName.serialize(reader);
  const bool bOk = reader.read(&m_nValue1, 4) && reader.read(&m_nValue2, 4) && reader.read(&m_nValue3, 4);
  return bOk ? 1 : 0;
}
