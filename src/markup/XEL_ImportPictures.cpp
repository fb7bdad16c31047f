// Pictures and link targets of the document.
#include <filesystem>
#include <string>
#include <vector>

#include "XEL_Import.h"
#include "core/XELChars.h"
#include "core/XEL_XML.h"
#include "win_file.h"
#include "win_text.h"

// Turns names found in a document into link targets and picture data. AddIdAnchors reads a tag's
// name and id, inserts an anchor item for each and hands it to RegisterLinkTarget, which ties item
// and link entry together only while both are still free, so the first anchor of a name keeps it.
// LoadPictureFiles walks the image list and passes each name through ResolveInside, StaysInside
// and ReadPictureFile in that order: a check of the text, one of the real path, then the read.
void XELImport::RegisterLinkTarget(XELImportItem* item) {
  if (item == nullptr || (item->kind != kXELItemAnchor && item->kind != kXELItemFileStart)) return;
  XELImportUrl* target = FindLinkTarget(item->text.Wide());
  if (target == nullptr) target = AppendLink(item->text.Wide());
  if (target->token == nullptr && item->Link() == nullptr) {
    target->token = item;
    item->SetLink(target);
  }
}

void XELImport::AddIdAnchors(XELImportItem* first, XELImportItem* /*last*/, const XELWideString& text) {
  SetSource(text);
  XELWideString name;
  XELWideString id;
  const std::int32_t found = ReadAttributePair(XELWideString(u"NAME"), XELWideString(u"ID"), false, id, name);
  // A name and id that differ only in case would give two anchors for one target, so the id is
  // dropped: NAME "Top" with ID "top" leaves just "#Top".
  if ((found & 3) == 3 && XELCompareNoCase(name.CStr(), name.Length(), id.CStr(), id.Length()) == 0) id.Clear();
  for (const XELWideString* value : {&name, &id}) {
    if (value->IsEmpty()) continue;
    XELImportItem* anchor = InsertItemBefore(first, kXELItemAnchor);
    anchor->text = XELWideString(std::u16string(partName.View()) + u"#" + std::u16string(value->View()));
    RegisterLinkTarget(anchor);
  }
}

std::uint8_t XELImport::KindOfMimeType(const XELWideString& type) {
  struct Entry {
    std::u16string_view type;
    std::uint8_t kind;
  };
  static constexpr Entry kTypes[] = {
      {u"text/html", 12},
      {u"text/x-oeb1-document", 12},
      {u"application/xhtml+xml", 12},
      {u"text/plain", 13},
      {u"image/jpeg", 1},
      {u"image/png", 2},
      {u"image/png; mode=24bit", 2},
      {u"image/gif", 3},
      {u"image/bmp", 10},
      {u"text/css", 14},
  };
  // The whole string must match, so "Image/PNG" gives 2 but "text/html; charset=utf-8" gives 0.
  for (const Entry& entry : kTypes) {
    if (XELCompareNoCase(type.CStr(), type.Length(), entry.type.data(), static_cast<std::int32_t>(entry.type.size())) ==
        0)
      return entry.kind;
  }
  return 0;
}

namespace {

// The path of a picture named by the document, inside the folder; empty
// when the name would leave it.
std::string ResolveInside(const std::u16string& folder, std::u16string name) {
  if (folder.empty() || name.empty()) return {};
  // Must come before the checks below, which look only for forward slashes: "..\x" has to be split
  // like "../x".
  for (char16_t& unit : name)
    if (unit == u'\\') unit = u'/';
  const bool driveLetter = name.size() >= 2 && name[1] == u':' &&
                           ((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z'));
  if (name[0] == u'/' || driveLetter) return {};
  std::vector<std::u16string> parts;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t slash = name.find(u'/', at);
    if (slash == std::u16string::npos) slash = name.size();
    const std::u16string part = name.substr(at, slash - at);
    // "a/../b.png" becomes "b.png", while "a/../../b.png" is refused at the second "..", when no
    // part is left to drop.
    if (part == u"..") {
      if (parts.empty()) return {};  // above the folder
      parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  // Names such as "." or "a/.." lead to the folder itself, not to a file in it.
  if (parts.empty()) return {};
  std::u16string path = folder;
  if (path.back() != u'/') path.push_back(u'/');
  for (std::size_t i = 0; i < parts.size(); ++i) path += (i > 0 ? u"/" : u"") + parts[i];
  return win::Utf16ToUtf8(path);
}

// True when the file's real place lies inside the folder's real place, so
// that no symbolic link leads out of it.
bool StaysInside(const std::string& folder, const std::string& path) {
  std::error_code error;
  // Resolves symbolic links and fails when the path does not exist, so a missing picture already
  // ends here.
  const std::filesystem::path base = std::filesystem::canonical(folder, error);
  if (error) return false;
  const std::filesystem::path real = std::filesystem::canonical(path, error);
  if (error) return false;
  auto b = base.begin();
  auto r = real.begin();
  // Compares whole path parts, so "/a/bc" does not count as inside "/a/b".
  for (; b != base.end(); ++b, ++r)
    if (r == real.end() || *b != *r) return false;
  return true;
}

bool ReadPictureFile(const std::string& path, XELImportImage* picture) {
  // Regular files only: a FIFO or a device named by a document would block
  // the import or never end.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  win::FileSystem& files = win::Files();
  win::FileStatus status;
  if (!files.Stat(path, &status) || status.isFolder || status.size > kXELPictureFileMax) return false;
  const win::FileHandle handle = files.Open(path, win::FileAccess::Read, win::FileDisposition::OpenExisting);
  if (handle == win::INVALID_HANDLE_VALUE) return false;
  // The size of what was opened, not of what the name showed a moment ago.
  const std::int64_t size = files.Size(handle);
  bool done = false;
  if (size > 0 && size <= kXELPictureFileMax) {
    auto* data = static_cast<std::uint8_t*>(XELAllocBlock(static_cast<std::size_t>(size)));
    if (files.Read(handle, data, size) == size) {
      // The old data goes only once the new block is completely read; the picture then owns that
      // block. A short read leaves the picture as it was.
      picture->FreeData();
      picture->data = data;
      picture->size = static_cast<std::int32_t>(size);
      picture->capacity = static_cast<std::size_t>(size);
      done = true;
    } else {
      XELFreeBlock(data);
    }
  }
  files.Close(handle);
  return done;
}

}  // namespace

void XELImport::LoadPictureFiles(const XELWideString& folder) {
  for (XELImportImage* picture = firstImage; picture != nullptr; picture = picture->next) {
    // A loaded picture has a size above 0, so a second call tries only those still without data.
    if (picture->binary != 0 || picture->size != 0 || picture->name.IsEmpty()) continue;
    XELWideString name = picture->name;
    if (XELLooksLikeUtf8W(name)) {
      XELWideString decoded = XELUtf8BytesToWide(name);
      // If decoding yields nothing, the name is used as it stands.
      if (!decoded.IsEmpty()) name = decoded;
    }
    const std::string path = ResolveInside(std::u16string(folder.View()), std::u16string(name.View()));
    if (path.empty() || !StaysInside(win::Utf16ToUtf8(folder.View()), path)) continue;
    ReadPictureFile(path, picture);
  }
}
