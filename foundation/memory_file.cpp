/*
 * Reads a file's bytes, or a slice of them, through one cursor, either from an open stream or from
 * a buffer it owns. open, openFile and openPackNode set the slice (m_nBaseOffset and m_nSize) and
 * put the cursor at its start. In stream mode the cursor is an absolute file position; in buffer
 * mode it is an index into m_pBuffer. bytesLeft turns these numbers into the room left, and read
 * checks against it before copying. close and the destructor release the stream and the buffer.
 */
#include "foundation/memory_file.h"
#include <algorithm>
#include <cstring>
#include <new>
#include "foundation/wide_path.h"

memory_file::~memory_file() {
  if (m_oFileStream.is_open()) m_oFileStream.close();
  delete[] m_pBuffer;
}

// The slice fields are set before the mode is chosen, so a mode other than 0 or 1 returns true
// with only these values changed.
bool memory_file::open(cstr_ref path, cstr_ref filePath, u32 offset, u32 size, u32 mode) {
  m_nBaseOffset = offset;
  m_nCursor = 0;
  m_nSize = size;
  if (mode == 0) {
    // A stream still open on another file would keep that file: reading it
    // under the new name would hand out the wrong bytes.
    if (!openFileStream(m_oFileStream, path, std::ios::in | std::ios::binary)) return false;
    m_bInMemory = false;
    m_strFilePath = filePath;
    if (size == 0) m_nSize = getFileSize(filePath);
    // An absolute file position: bytesLeft measures against m_nBaseOffset + m_nSize, not against
    // the slice length alone.
    m_nCursor = offset;
    m_oFileStream.seekg(offset, std::ios::beg);
    return true;
  }
  if (mode == 1) {
    if (!loadWholeFile(filePath)) return false;
    m_nSize = size ? size : getFileSize(filePath);
    m_strFilePath = filePath;
    // Here the offset indexes the loaded buffer instead of the file.
    m_nCursor = offset;
    m_bInMemory = true;
    return true;
  }
  return true;
}

bool memory_file::openPackNode(const pack_file_node& oNode) {
  m_strNodePackPath = oNode.m_strPackPath;
  m_strNodeFileName = oNode.m_strFileName;
  return open(oNode.m_strPackPath, "", oNode.m_nOffset, oNode.m_nSize, 0);
}

bool memory_file::openPackEntry(const pack_file_node& oNode) {
  return open(oNode.m_strPackPath, "", oNode.m_nOffset, oNode.m_nSize, 0);
}

bool memory_file::openFile(cstr_ref path) {
  m_nCursor = 0;
  m_nBaseOffset = 0;
  if (!openFileStream(m_oFileStream, path, std::ios::in | std::ios::binary)) return false;
  m_bInMemory = false;
  m_strFilePath = path;
  m_nSize = getFileSize(path);
  return true;
}

bool memory_file::loadWholeFile(cstr_ref path) {
  const u32 nSize = getFileSize(path);
  m_nSize = nSize;
  std::ifstream in;
  if (!openFileStream(in, path, std::ios::in | std::ios::binary)) return false;
  // The size comes from the disk: a file too big for memory fails here
  // instead of ending the program.
  u8* pData = new (std::nothrow) u8[nSize ? nSize : 1];
  if (!pData) return false;
  if (nSize && !in.read(reinterpret_cast<char*>(pData), nSize)) {
    delete[] pData;
    return false;
  }
  // The old buffer is freed only after the new one has been read in full, so a failed load leaves
  // the previous buffer in place.
  delete[] m_pBuffer;
  m_pBuffer = pData;
  m_nBufferSize = nSize;
  m_nSize = nSize;
  m_strFilePath = path;
  return true;
}

u32 memory_file::getFileSize(cstr_ref path) {
  std::ifstream in;
  if (!openFileStream(in, path, std::ios::in | std::ios::binary)) return 0;
  std::streamoff start = in.tellg();
  in.seekg(0, std::ios::end);
  std::streamoff end = in.tellg();
  if (start < 0 || end < start) return 0;
  u64 n = static_cast<u64>(end - start);
  // Sizes past 4 GiB are clamped to 0xFFFFFFFF; a file that cannot be opened reads as 0, the same
  // as an empty one.
  return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(n);
}

u32 memory_file::bytesLeft() const {
  if (m_bInMemory) {
    // Worked in 64 bits so that base plus size cannot wrap, with the end also capped at the buffer
    // length: base 100, size 50, buffer 120 and cursor 110 leave 10 bytes.
    u64 end = std::min<u64>(m_nBufferSize, static_cast<u64>(m_nBaseOffset) + m_nSize);
    return m_nCursor >= end ? 0 : static_cast<u32>(end - m_nCursor);
  }
  u64 end = static_cast<u64>(m_nBaseOffset) + m_nSize;
  return m_nCursor >= end ? 0 : static_cast<u32>(end - m_nCursor);
}

bool memory_file::read(void* pDst, u32 n) {
  // A zero-byte read succeeds before any check, even on a reader that holds no data.
  if (n == 0) return true;
  if (n > bytesLeft()) return false;
  if (m_bInMemory) {
    if (!m_pBuffer) return false;
    std::memcpy(pDst, m_pBuffer + m_nCursor, n);
  } else {
    if (!m_oFileStream.is_open()) return false;
    m_oFileStream.read(static_cast<char*>(pDst), n);
    if (static_cast<u32>(m_oFileStream.gcount()) != n) {
      // The file is shorter than its slice: put the stream back where it was.
      m_oFileStream.clear();
      m_oFileStream.seekg(m_nCursor, std::ios::beg);
      return false;
    }
  }
  m_nCursor += n;
  return true;
}

void memory_file::adoptBuffer(u8* pData, u32 nSize) {
  // Adopting the buffer already held must not free it.
  if (pData != m_pBuffer) delete[] m_pBuffer;
  m_pBuffer = pData;
  m_nBufferSize = nSize;
  m_nSize = nSize;
  m_nBaseOffset = 0;
  m_nCursor = 0;
  m_bInMemory = true;
}

bool memory_file::close() {
  if (m_oFileStream.is_open()) m_oFileStream.close();
  // Clears the fail and eof flags so a later open can reuse the stream.
  m_oFileStream.clear();
  if (m_bInMemory) {
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
    m_nBufferSize = 0;
  }
  m_nSize = 0;
  m_nCursor = 0;
  return true;
}
