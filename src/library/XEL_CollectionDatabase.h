// Collection databases: files that carry the library records of a set of
// books, so that the set can be connected as an outside collection without
// opening every book file. The file is a configuration file: the option tree
// in its compact form followed by a 16-byte keyed digest of every byte before
// it (the older legacy form with the configuration's older key is read too,
// never written). Only the root's child 2311 matters: one record node per
// book, its value the book's file name (UTF-16LE, the key) and its children
// the book's "PubInfo" fields with up to 17 preview lines.
//
// Readers: another library folder's Global.cfg (else GlobalOld.cfg), which
// may be the whole configuration of another installation, and exported index
// files. The reader opens read-only and never converts or repairs a file; a
// candidate that cannot be read, or whose tree is damaged under a valid
// digest, is skipped for the next one, and the caller always gets a tree.
//
// The writer writes a temporary file beside the target, syncs it, renames it
// over the target and syncs the folder, so an error at any step leaves the
// old file as it was; it throws XELCollectionDatabaseError then.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "XELWideString.h"
#include "XEL_Options.h"

class XELLibraryFile;

inline constexpr std::uint32_t kCollectionRecordList = 2311;

class XELCollectionDatabaseError : public std::runtime_error {
 public:
  XELCollectionDatabaseError(const char* what, int line) : std::runtime_error(what), line_(line) {}
  static const char* Unit() { return "XEL_CollectionDatabase"; }
  int Line() const { return line_; }

 private:
  int line_;
};

// Which form a candidate was read in.
enum class XELCollectionForm { None, Compact, Legacy };

// Reads one file into the tree (emptied first). None, with the tree empty,
// when the file is missing, cannot be opened, has 16 bytes or fewer, has a
// digest that neither key verifies, or holds a tree that cannot be read.
XELCollectionForm XELReadCollectionDatabaseFile(const XELWideString& path, XELOpt& tree);

// With isFolder: the folder's Global.cfg, else its GlobalOld.cfg; otherwise
// the file itself. Never null; an empty root when nothing could be read.
std::unique_ptr<XELOpt> XELLoadCollectionDatabase(bool isFolder, const XELWideString& path);

// Builds a database: a root with the record list, one record per book added
// (numbered 0, 1, 2 ... in the order added, keyed by the book's file name,
// the fields as the book's stored record with its preview lines), then
// written in one go.
class XELCollectionDatabaseWriter {
 public:
  XELCollectionDatabaseWriter();
  XELCollectionDatabaseWriter(const XELCollectionDatabaseWriter&) = delete;
  XELCollectionDatabaseWriter& operator=(const XELCollectionDatabaseWriter&) = delete;

  // The record of a book under `key` (the book's file name when empty).
  XELOpt& Add(XELLibraryFile& book, const XELWideString& key = XELWideString());
  XELOpt& Root() { return root_; }
  XELOpt& Records() { return *records_; }
  std::uint32_t Count() const { return next_; }
  // Writes the tree and its digest to path (replacing a file there); the
  // file's size is the tree's plus 16. Throws on any failure, leaving what
  // was at path unchanged and no temporary file behind.
  void Write(const XELWideString& path);

 private:
  XELOpt root_;
  XELOpt* records_ = nullptr;
  std::uint32_t next_ = 0;
};

// Writes any tree as a database file (the writer's last step).
void XELWriteCollectionDatabase(const XELWideString& path, XELOpt& tree);
