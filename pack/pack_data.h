#pragma once
// Reading a packed file's bytes from its archive, copying it into a disk
// folder, and the names of the search-cache files.
#include <string>
#include "foundation/pack_file_node.h"
#include "foundation/types.h"

// pack_file_node::readData(keep): reads the node's m_nSize bytes at m_nOffset
// of its archive with one seek and one read. keep: the bytes replace m_pData
// (the node owns them) and that pointer is returned; otherwise the caller
// owns the new[] buffer. Null, with the reason in getLastError(), when the
// archive cannot be opened or is shorter than the node says (m_pData is then
// left as it was).
//
// pack_file_node::extractToFolder(folder): copies the packed file to folder +
// "\" (unless it ends with one) + its file name; an empty folder gives the
// root of the current drive. The bytes are read first, so a failed read writes
// nothing; a failed write removes the partial file. 1 when written, else 0
// with the reason in getLastError(). A file name that is not one safe name
// (see isSafeFileName) writes nothing.
//
// The same for callers holding a node by reference.
inline u8* readData(pack_file_node& node, bool keep) { return node.readData(keep); }
inline int extractToFolder(const pack_file_node& node, std::string folder) { return node.extractToFolder(std::move(folder)); }

// True when name can be created as one file inside a chosen folder and
// nowhere else: not "", "." or "..", no "\", "/", ":", wildcard, quote, pipe,
// angle bracket or control character, no trailing dot or space, and not a
// device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9 and LPT0-9, the
// superscript 1, 2 and 3 included, with or without an extension).
bool isSafeFileName(const std::string& name);

// path with every "/", ":" and "\" turned into "_" (a per-thread string).
std::string& makeCacheName(cstr_ref path);
