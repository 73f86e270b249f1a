#pragma once
// Base reader of the program's files: reads at a cursor from its own disk
// stream (stream mode) or from an owned buffer (buffer mode), optionally over a
// slice of a file (offset and size), which is how a packed file is read inside
// its archive. Reads are bounds-checked: a read never runs past the slice or
// the buffer, and a short read returns false and copies nothing.
#include <fstream>
#include <string>
#include "foundation/base.h"
#include "foundation/pack_file_node.h"
#include "foundation/types.h"

class memory_file : public base {
public:
  memory_file() = default;
  ~memory_file() override;
  memory_file(const memory_file&) = delete;
  memory_file& operator=(const memory_file&) = delete;

  // Mode 0 opens `path` as a stream and seeks to `offset`; mode 1 loads
  // `filePath` whole into the buffer. A size of 0 takes the size of `filePath`.
  virtual bool open(cstr_ref path, cstr_ref filePath, u32 offset = 0, u32 size = 0, u32 mode = 0);
  virtual bool openPackNode(const pack_file_node& oNode);
  virtual bool openPackEntry(const pack_file_node& oNode);
  virtual bool openAndReadHeader(cstr_ref path, cstr_ref filePath, u32 offset, u32 size) { return false; }
  virtual bool readHeader() { return false; }
  virtual bool readHeaderChecked() { return false; }
  virtual size_t getFileCount() { return 0; }
  virtual std::string& getName() { return m_strName; }
  virtual std::string& getId() { return m_strId; }
  virtual bool close();
  virtual bool reset() { return true; }
  virtual bool isOpen() { return m_oFileStream.is_open(); }

  bool openFile(cstr_ref path);
  bool loadWholeFile(cstr_ref path);
  static u32 getFileSize(cstr_ref path);

  // Reads n bytes at the cursor. False, with nothing copied and the cursor
  // unchanged, when fewer than n bytes of the data remain.
  bool read(void* pDst, u32 n);

  // Bytes left before the end of the slice (stream mode) or buffer (buffer mode).
  u32 bytesLeft() const;
  // Takes ownership of a new[] buffer and switches to buffer mode over it.
  void adoptBuffer(u8* pData, u32 nSize);

  std::string m_strName;
  std::string m_strId;
  std::string m_strNodePackPath;
  std::string m_strFilePath;
  std::string m_strNodeFileName;
  std::fstream m_oFileStream;
  std::ofstream m_oOutStream;
  u8* m_pBuffer = nullptr;
  u32 m_nSize = 0;
  u32 m_nCursor = 0;
  bool m_bInMemory = false;
  u32 m_nBaseOffset = 0;
  u32 m_nBufferSize = 0;  // length of m_pBuffer
};
