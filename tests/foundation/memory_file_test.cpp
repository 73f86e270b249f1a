/*
 * Checks memory_file, which reads a slice of a file either by streaming from the file or from a
 * loaded buffer, and pack_file_node, which describes a slice of an archive. open takes a name, the
 * file path, an offset, a size (zero means the whole size of the file path) and a mode, where 1
 * loads a buffer. read copies only when the whole request fits in what is left, and then advances
 * m_nCursor, which counts from the start of the file.
 */
#include <gtest/gtest.h>
#include "foundation/memory_file.h"
#include "tests/support/test_util.h"
#include "tests/support/unicode_names.h"

namespace {
// Byte i holds the value i, so any byte read back tells the offset it came from.
std::string bytes0to255() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}
}  // namespace

TEST(MemoryFile, StreamModeReadsSliceFromOffset) {
  vtest::temp_dir dir;
  const std::string path = dir / "data.bin";
  vtest::writeFile(path, bytes0to255());

  memory_file f;
  ASSERT_TRUE(f.open(path, path, 100, 8, 0));
  EXPECT_EQ(f.m_nSize, 8u);
  unsigned char b[4] = {};
  ASSERT_TRUE(f.read(b, 4));
  EXPECT_EQ(b[0], 100);
  EXPECT_EQ(b[3], 103);
  ASSERT_TRUE(f.read(b, 2));
  // m_nCursor is a file offset: 100 plus the 6 bytes read gives 106, not 6.
  EXPECT_EQ(f.m_nCursor, 106u);
  // Two bytes of the slice left: a longer read fails, copies nothing, keeps the cursor.
  unsigned char c[4] = {9, 9, 9, 9};
  EXPECT_FALSE(f.read(c, 4));
  EXPECT_EQ(c[0], 9);
  EXPECT_EQ(f.m_nCursor, 106u);
  ASSERT_TRUE(f.read(c, 2));
  EXPECT_EQ(c[0], 106);
  EXPECT_FALSE(f.read(c, 1));
}

TEST(MemoryFile, SizeZeroTakesFileSizeOfFilePath) {
  vtest::temp_dir dir;
  const std::string path = dir / "data.bin";
  vtest::writeFile(path, bytes0to255());
  memory_file f;
  ASSERT_TRUE(f.open(path, path, 0, 0, 0));
  EXPECT_EQ(f.m_nSize, 256u);

  // A packed-file node passes an empty file path: a size of zero stays zero.
  pack_file_node node;
  node.m_strPackPath = path;
  node.m_strFileName = "x";
  node.m_nOffset = 10;
  node.m_nSize = 0;
  memory_file g;
  ASSERT_TRUE(g.openPackNode(node));
  EXPECT_EQ(g.m_nSize, 0u);
  EXPECT_EQ(g.m_strNodePackPath, path);
  EXPECT_EQ(g.m_strNodeFileName, "x");
  unsigned char b;
  // The slice holds no bytes, so even a one-byte read fails.
  EXPECT_FALSE(g.read(&b, 1));
}

TEST(MemoryFile, SliceLongerThanFileFailsShortRead) {
  vtest::temp_dir dir;
  const std::string path = dir / "short.bin";
  vtest::writeFile(path, std::string("abcd"));
  pack_file_node node;
  node.m_strPackPath = path;
  node.m_nOffset = 2;
  node.m_nSize = 100;  // an index that claims more than the archive holds
  memory_file f;
  ASSERT_TRUE(f.openPackNode(node));
  char buf[8];
  // Offset 2 of a 4-byte file leaves only "cd". The 8-byte read fails without moving the cursor,
  // so the 2-byte read that follows still starts at offset 2.
  EXPECT_FALSE(f.read(buf, 8));
  ASSERT_TRUE(f.read(buf, 2));
  EXPECT_EQ(std::string(buf, 2), "cd");
}

TEST(MemoryFile, BufferModeAndClose) {
  vtest::temp_dir dir;
  const std::string path = dir / "data.bin";
  vtest::writeFile(path, bytes0to255());
  memory_file f;
  ASSERT_TRUE(f.open(path, path, 10, 0, 1));
  EXPECT_TRUE(f.m_bInMemory);
  unsigned char b[4];
  ASSERT_TRUE(f.read(b, 4));
  EXPECT_EQ(b[0], 10);
  ASSERT_TRUE(f.read(b, 2));
  EXPECT_EQ(f.m_nCursor, 16u);
  // bytesLeft counts from the cursor to the end of the loaded file: 256 - 16 = 240.
  EXPECT_EQ(f.bytesLeft(), 240u);
  // A slice that claims more than the file holds ends at the buffer's end.
  memory_file g;
  ASSERT_TRUE(g.open(path, path, 250, 100, 1));
  unsigned char c[8] = {};
  EXPECT_FALSE(g.read(c, 8));
  // Offset 250 of a 256-byte file leaves 6 bytes despite the claimed size of 100, and the last of
  // them holds 255.
  EXPECT_EQ(g.bytesLeft(), 6u);
  ASSERT_TRUE(g.read(c, 6));
  EXPECT_EQ(c[5], 255);
  EXPECT_FALSE(g.read(c, 1));

  EXPECT_TRUE(f.close());
  EXPECT_EQ(f.m_pBuffer, nullptr);
  EXPECT_EQ(f.m_nSize, 0u);
  EXPECT_TRUE(f.close());  // closing a closed reader changes nothing
  EXPECT_FALSE(f.read(b, 1));
}

TEST(MemoryFile, MissingAndEmptyFiles) {
  vtest::temp_dir dir;
  memory_file f;
  EXPECT_FALSE(f.open(dir / "missing.bin", dir / "missing.bin"));
  EXPECT_FALSE(f.openFile(dir / "missing.bin"));
  EXPECT_FALSE(f.loadWholeFile(dir / "missing.bin"));
  // getFileSize gives 0 both for a missing file and for an empty one, so 0 alone does not tell the
  // two apart.
  EXPECT_EQ(memory_file::getFileSize(dir / "missing.bin"), 0u);
  vtest::writeFile(dir / "empty.bin", std::string());
  EXPECT_EQ(memory_file::getFileSize(dir / "empty.bin"), 0u);
  // An empty file opens successfully; only reads fail.
  EXPECT_TRUE(f.openFile(dir / "empty.bin"));
  char c;
  EXPECT_FALSE(f.read(&c, 1));
  EXPECT_EQ(f.getName(), "");
  EXPECT_EQ(f.getId(), "");
}

TEST(MemoryFile, OpenFileReadsFromStart) {
  vtest::temp_dir dir;
  const std::string path = dir / "data.bin";
  vtest::writeFile(path, bytes0to255());
  memory_file f;
  ASSERT_TRUE(f.openFile(path));
  EXPECT_TRUE(f.isOpen());
  EXPECT_EQ(f.m_nSize, 256u);
  unsigned char b[256];
  ASSERT_TRUE(f.read(b, 256));
  EXPECT_EQ(b[255], 255);
  EXPECT_FALSE(f.read(b, 1));
  f.close();
  EXPECT_FALSE(f.isOpen());
}

TEST(MemoryFile, OpeningAgainWithoutCloseReadsTheNewFile) {
  vtest::temp_dir dir;
  vtest::writeFile(dir / "a.bin", std::string("AAAAAAAA"));
  vtest::writeFile(dir / "b.bin", std::string("BBBBBBBBBBBB"));
  memory_file f;
  char c = 0;
  ASSERT_TRUE(f.open(dir / "a.bin", dir / "a.bin"));
  ASSERT_TRUE(f.read(&c, 1));
  // A second open on the same object replaces the first file without a close. With offset 2 and
  // size 0, the size is that of the whole 12-byte file.
  ASSERT_TRUE(f.open(dir / "b.bin", dir / "b.bin", 2, 0, 0));
  EXPECT_EQ(f.m_nSize, 12u);
  ASSERT_TRUE(f.read(&c, 1));
  EXPECT_EQ(c, 'B');
  ASSERT_TRUE(f.openFile(dir / "a.bin"));
  EXPECT_EQ(f.m_nSize, 8u);
  ASSERT_TRUE(f.read(&c, 1));
  EXPECT_EQ(c, 'A');
  // A failed open leaves no stream behind on the old file.
  EXPECT_FALSE(f.open(dir / "missing.bin", dir / "missing.bin"));
  EXPECT_FALSE(f.isOpen());
}

TEST(PackFileNode, CopyCarriesItsOwnCopyOfTheCachedBytes) {
  pack_file_node a;
  a.m_strInternalPath = "models\\a.rigid_model_v2";
  a.m_nSize = 3;
  a.m_pData = new u8[3]{1, 2, 3};
  pack_file_node b(a);
  pack_file_node c;
  c = a;
  for (const pack_file_node* p : {&b, &c}) {
    ASSERT_NE(p->m_pData, nullptr);
    // Each copy, whether made by constructor or by assignment, owns a separate buffer with the
    // same bytes, so freeing one node's data leaves the others intact.
    EXPECT_NE(p->m_pData, a.m_pData);
    EXPECT_EQ(p->m_pData[2], 3);
    EXPECT_EQ(p->m_strInternalPath, a.m_strInternalPath);
  }
}

TEST(MemoryFile, ReadsFilesUnderUnicodeNames) {
  vtest::temp_dir dir;
  for (const auto& n : vtest::kUnicodeNames) {
    SCOPED_TRACE(n.m_pszUtf8);
    const std::string folder = dir / n.m_pszUtf8;
    ASSERT_TRUE(vtest::makeDir(folder));
    const std::string path = folder + "\\" + n.m_pszUtf8 + ".bin";
    vtest::writeFile(path, bytes0to255());
    EXPECT_EQ(memory_file::getFileSize(path), 256u);
    memory_file f;
    ASSERT_TRUE(f.openFile(path));
    unsigned char b[2] = {};
    ASSERT_TRUE(f.read(b, 2));
    EXPECT_EQ(b[1], 1);
    f.close();
    // Opening at offset 200 must read byte 200, which shows the offset reaches the file under its
    // Unicode name too.
    ASSERT_TRUE(f.open(path, path, 200, 0, 0));
    ASSERT_TRUE(f.read(b, 1));
    EXPECT_EQ(b[0], 200);
    f.close();
    ASSERT_TRUE(f.loadWholeFile(path));
    EXPECT_EQ(f.m_nSize, 256u);
    f.close();
  }
}
