// XEL_ePub: turns an ePub file into input for the markup import engine.
//
// Opening reads every member of the ZIP container into memory, checks the
// "mimetype" member, finds the package document through
// "META-INF/container.xml", has the engine parse container and package into
// its element list, and builds the reading order: the spine, with the pages
// that selected guide references name in front of it. Import then appends
// the documents of the reading order and the pictures and style sheets the
// manifest lists to the engine's output stream; language, code page and the
// book itself are the import pipeline's work.
//
// The package comes from outside: members are extracted within a cap per
// member and a cap for the whole package, and every href is percent-decoded
// and resolved against the package folder, never leaving the package (a
// reference that climbs above its root names no member).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/XELListItem.h"
#include "core/XELMem.h"
#include "core/XELWideString.h"

class XELImport;
class XELImportOEB;
class XEL_ePub;

// One member with data.
class XEL_ePub_File : public XELOwnedItem<XEL_ePub_File> {
 public:
  ~XEL_ePub_File() { Detach(); }
  std::int32_t sequence = 0;  // the number of files listed before it
  std::int32_t useCount = 0;  // reading-order records that point to it
  XELWideString name;         // as the ZIP reader gives it
  XELMem data;                // empty when the extraction failed or was refused
};

// One record of the reading order.
class XEL_ePub_File_Spine : public XELOwnedItem<XEL_ePub_File_Spine> {
 public:
  ~XEL_ePub_File_Spine() { Detach(); }
  XEL_ePub_File* file = nullptr;  // not owned
  std::uint8_t kind = 0;          // the engine's kind of document or picture
  XELWideString href;             // as the package writes it
  XELWideString fullPath;         // the member it resolves to
  std::uint8_t fromSpine = 0;
};

class XEL_ePub {
 public:
  // A member larger than this keeps no data; a package whose members hold
  // more than kMaxPackageBytes together, or more than kMaxMembers members,
  // is refused. Real books stay far below all three.
  static constexpr std::int64_t kMaxMemberBytes = 64 << 20;
  static constexpr std::int64_t kMaxPackageBytes = 256 << 20;
  static constexpr std::int32_t kMaxMembers = 65536;
  static constexpr std::int64_t kRepeatAllowance = 4 << 20;
  // The caps in force for this reader (tests lower them). The documents and
  // pictures appended to the engine together stay within maxPackageBytes,
  // and within twice the members' bytes plus kRepeatAllowance: a spine may
  // name one member many times, and each reference appends it again, so a
  // few kilobytes of package could otherwise ask for gigabytes.
  std::int64_t maxMemberBytes = kMaxMemberBytes;
  std::int64_t maxPackageBytes = kMaxPackageBytes;

  XEL_ePub() = default;
  ~XEL_ePub() { Clear(); }
  XEL_ePub(const XEL_ePub&) = delete;
  XEL_ePub& operator=(const XEL_ePub&) = delete;

  // True when the file cannot be used. On success the reading order holds
  // at least one record and the engine holds the package's elements, which
  // Import reads: nothing may reset the engine in between.
  bool Open(const XELWideString& path, XELImport& engine);
  // Appends the reading order (placement 2) and then the manifest members
  // that the reading order does not use (placement 1) to the engine's stream.
  // False when they would together exceed the package cap (nothing more is
  // appended then).
  bool Import();
  // False when the item's bytes do not fit in what is left of the cap.
  bool ImportItem(const XEL_ePub_File_Spine& record, std::uint8_t placement);
  // The first member (in archive order) whose name equals `name` ignoring
  // case; null when none.
  XEL_ePub_File* FindFile(const XELWideString& name);
  void Clear();

  // The member path an href of the package names: fragment removed, percent
  // escapes decoded (as UTF-8), "." and ".." resolved against `folder`.
  // Empty when the href leaves the package, is absolute or names another
  // scheme.
  static XELWideString ResolveHref(const XELWideString& folder, const XELWideString& href);

  const XELWideString& PackageFolder() const { return folder_; }
  XELOwnedList<XEL_ePub_File> files;
  XELOwnedList<XEL_ePub_File_Spine> order;

 private:
  // The member walk; false when the package is over the caps.
  bool ReadMembers(const XELWideString& path);
  // Runs the engine's element passes over one member's bytes.
  bool ParseIntoElements(const XEL_ePub_File& file);
  // A reading-order record for the href, or null when it names nothing
  // usable (the record is not kept then).
  XEL_ePub_File_Spine* MakeRecord(const XELWideString& href, std::uint8_t kind, XEL_ePub_File_Spine* before);
  void BuildSpine();
  void AddGuidePages();
  void BuildLookup();

  XELImport* engine_ = nullptr;
  std::int64_t memberBytes_ = 0;  // the members' data as read
  std::int64_t appended_ = 0;     // bytes Import has handed to the engine
  XELWideString folder_;
  std::vector<XEL_ePub_File*> lookup_;
};
