/*
 * Loads a zipped book into memory and hands it to a shared import engine in two phases. Open fills
 * `files`, sorts pointers to them into lookup_, and has the engine parse first the container and
 * then the package; folder_ and the records of `order` come from the resulting elements. Import
 * replays `order` and then walks the same engine elements again for the manifest, so the engine
 * must still be alive and unchanged at that point. The useCount of a member links the phases:
 * above zero, the reading order has placed it and the manifest pass leaves it out.
 */
#include "xel_epub.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "XEL_Import.h"
#include "XEL_ZIP.h"
#include "core/XELChars.h"
#include "core/XELStringUtils.h"
#include "platform/win/win_text.h"

namespace {

// Guide types whose pages go in front of the spine, each list walked in
// order; every accepted page goes to the front, so the last one found ends
// up first.
constexpr std::u16string_view kGuideFirst[] = {
    u"text",     u"preface",          u"notes", u"foreword",   u"epigraph", u"dedication", u"copyright-page",
    u"colophon", u"acknowledgements", u"toc",   u"title-page", u"cover",
};
// Walked after kGuideFirst and added by the same rule, so when both a cover and an index page are
// accepted, the index page stands ahead of the cover.
constexpr std::u16string_view kGuideSecond[] = {u"loi", u"lot", u"bibliography", u"glossary", u"index"};

constexpr std::u16string_view kMimeTypeName = u"mimetype";
constexpr std::u16string_view kEpubMimeType = u"application/epub+zip";
constexpr std::u16string_view kContainerName = u"META-INF/container.xml";
constexpr std::u16string_view kPackageMediaType = u"application/oebps-package+xml";
constexpr std::int32_t kUtf8Codepage = -3;

// The lengths travel with the pointers because a view cut out of a longer name has no NUL at its
// end.
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  return XELCompareNoCase(a.data(), static_cast<std::int32_t>(a.size()), b.data(), static_cast<std::int32_t>(b.size()));
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

// The -1 for anything but a hex digit is what PercentDecode tests to tell a real escape from a
// plain percent sign.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%HH" escapes decoded; the bytes they give are read as UTF-8, like the
// rest of the href.
std::u16string PercentDecode(std::u16string_view text) {
  if (text.find(u'%') == std::u16string_view::npos) return std::u16string(text);
  // Decoding works on UTF-8 bytes because one character may be spread over several escapes:
  // "%C3%A9" gives the bytes C3 A9, which only together read as U+00E9.
  const std::string bytes = win::Utf16ToUtf8(text);
  std::string decoded;
  decoded.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // An escape cut off by the end of the text or without two hex digits stays as written, so
    // "100%" comes out unchanged. "%41" gives 4 * 16 + 1 = 65, the letter A.
    if (bytes[i] == '%' && i + 2 < bytes.size() && HexValue(bytes[i + 1]) >= 0 && HexValue(bytes[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(HexValue(bytes[i + 1]) * 16 + HexValue(bytes[i + 2])));
      i += 2;
    } else {
      decoded.push_back(bytes[i]);
    }
  }
  return win::Utf8ToUtf16(decoded);
}

bool IsPackageItem(const XELImportOEB* element, std::uint8_t subCode) {
  return element->kind == kXELElemPackageItem && element->value == subCode;
}

}  // namespace

// Worked example: folder "OEBPS/" and href "../img/a%20b.png#x" lose the fragment, decode and join
// to "OEBPS/../img/a b.png"; ".." removes "OEBPS", and the result is "img/a b.png".
XELWideString XEL_ePub::ResolveHref(const XELWideString& folder, const XELWideString& href) {
  std::u16string_view text = href.View();
  // The cut comes before the decoding, so an escaped "%23" stays part of the member name. Without
  // either mark the search gives npos and the whole text is kept.
  text = text.substr(0, text.find_first_of(u"#?"));
  if (text.empty()) return {};
  // "http:", "mailto:" and the like name nothing inside the package.
  const std::size_t colon = text.find(u':');
  // With no slash the second search gives npos, the largest value, so any colon counts as a
  // scheme. In "a/b:c" the colon follows the slash and the path is kept.
  if (colon != std::u16string_view::npos && colon < text.find(u'/')) return {};
  const std::u16string path = PercentDecode(text);
  // A path from the root of the package starts there; any other from the
  // package folder.
  std::u16string joined = path.starts_with(u'/') ? path : std::u16string(folder.View()) + path;
  // The parts are views into `joined`, which must not change until the result has been put
  // together.
  std::vector<std::u16string_view> parts;
  const std::u16string_view all(joined);
  for (std::size_t at = 0; at <= all.size();) {
    std::size_t slash = all.find(u'/', at);
    if (slash == std::u16string_view::npos) slash = all.size();
    const std::u16string_view part = all.substr(at, slash - at);
    // The split runs on decoded text, so "%2E%2E" and "%2F" act just like ".." and "/" here.
    if (part == u"..") {
      if (parts.empty()) return {};  // above the root of the package
      parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  if (parts.empty()) return {};
  std::u16string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back(u'/');
    out.append(parts[i]);
  }
  return XELWideString(out);
}

// Both loops rely on the item's destructor, which detaches it and so moves `last` on. Records go
// before the files they point to, and lookup_ is emptied because its pointers are now stale.
// engine_ and the caps keep their values.
void XEL_ePub::Clear() {
  while (order.last != nullptr) delete order.last;
  while (files.last != nullptr) delete files.last;
  lookup_.clear();
  folder_.Clear();
}

// An archive that cannot be opened also gives true, with `files` left empty; Open catches that by
// the number of files.
bool XEL_ePub::ReadMembers(const XELWideString& path) {
  XELZIP zip;
  // Declared ahead of the Open call, so its destructor tidies up the reader on every way out,
  // including the early returns over the caps.
  struct Closer {
    XELZIP& zip;
    ~Closer() {
      zip.ClearEntries();
      zip.Close();
    }
  } closer{zip};
  if (!zip.Open(path, XELWideString())) return true;
  std::int64_t total = 0;
  memberBytes_ = 0;
  try {
    // Every step consumes an entry or ends the walk; the count of steps is
    // bounded as well, so no damaged directory can keep the walk going.
    for (std::int32_t steps = 0;; ++steps) {
      std::int64_t size = 0;
      const XELWideString name = zip.GetEntry(size);
      if (name.IsEmpty()) break;
      // Entries without data count as well. Steps 0 to 65535 are let through, so the default limit
      // is reached exactly before the next named entry is refused.
      if (steps >= kMaxMembers) return false;
      if (size <= 0) {
        zip.SkipEntry();
        continue;
      }
      auto file = std::make_unique<XEL_ePub_File>();
      file->name = name;
      file->sequence = files.count;
      // A member over the cap is still listed, with no data, and does not count towards the
      // package total.
      if (size > maxMemberBytes) {
        zip.SkipEntry();
      } else {
        // The size the directory states is added before extraction, so a package over the cap is
        // refused before this member takes up memory. memberBytes_ counts what really came out and
        // later bounds ImportItem.
        total += size;
        if (total > maxPackageBytes) return false;
        if (!zip.ExtractToMemory(file->data)) file->data.Free();
        memberBytes_ += static_cast<std::int64_t>(file->data.Size());
      }
      files.Append(std::move(file));
    }
  } catch (const std::exception&) {
    // The file layer failed: what was read so far is all there is.
  }
  return true;
}

// Has to run after the last file is appended and before the first FindFile. The pointers hold
// because each file is an allocation of its own; changing a name afterwards would break the sort
// order.
void XEL_ePub::BuildLookup() {
  lookup_.clear();
  lookup_.reserve(static_cast<std::size_t>(files.count));
  for (XEL_ePub_File* file = files.first; file != nullptr; file = file->next) lookup_.push_back(file);
  // Stable, so that names equal but for case keep their archive order.
  std::stable_sort(lookup_.begin(), lookup_.end(), [](const XEL_ePub_File* a, const XEL_ePub_File* b) {
    return CompareNoCase(a->name.View(), b->name.View()) < 0;
  });
}

XEL_ePub_File* XEL_ePub::FindFile(const XELWideString& name) {
  if (name.IsEmpty()) return nullptr;
  const auto at =
      std::lower_bound(lookup_.begin(), lookup_.end(), name, [](const XEL_ePub_File* file, const XELWideString& key) {
        return CompareNoCase(file->name.View(), key.View()) < 0;
      });
  // lower_bound stops at the first name not less than the key, which may be a different, greater
  // one, so equality is still to be tested.
  if (at == lookup_.end() || CompareNoCase((*at)->name.View(), name.View()) != 0) return nullptr;
  return *at;
}

// The passes run in this order, and the elements outlast ClearOutput: Open walks them after the
// call. False means that the detector has no UTF-8 entry, and then nothing was parsed.
bool XEL_ePub::ParseIntoElements(const XEL_ePub_File& file) {
  XELImport& engine = *engine_;
  const XELSpellCheckCodepage* utf8 = engine.detector.FindCodepage(kUtf8Codepage);
  if (utf8 == nullptr) return false;
  engine.AppendBytes(file.data.Data(), static_cast<std::int32_t>(file.data.Size()));
  engine.TokenizeItems(utf8);
  engine.ExpandElementTabs();
  engine.ParseMarkupElements();
  engine.ClearOutput();
  return true;
}

// `before` is the record to insert in front of; BuildSpine passes null to build in spine order.
// The list owns the new record and the caller gets a borrowed pointer. Raising useCount is left to
// the caller.
XEL_ePub_File_Spine* XEL_ePub::MakeRecord(const XELWideString& href, std::uint8_t kind, XEL_ePub_File_Spine* before) {
  if (kind == 0) return nullptr;
  const XELWideString fullPath = ResolveHref(folder_, href);
  XEL_ePub_File* file = FindFile(fullPath);
  if (file == nullptr) return nullptr;
  auto record = std::make_unique<XEL_ePub_File_Spine>();
  record->file = file;
  record->kind = kind;
  record->href = href;
  record->fullPath = fullPath;
  return &order.InsertBefore(std::move(record), before);
}

void XEL_ePub::BuildSpine() {
  XELImport& engine = *engine_;
  for (XELImportOEB* element = engine.firstElement; element != nullptr; element = element->next) {
    if (!IsPackageItem(element, kXELPackageSpineItemRef)) continue;
    XELImportOEB* item = engine.ResolveFallback(element);
    if (item == nullptr || item->text.IsEmpty()) continue;
    // The same document may stand in the spine more than once; each
    // reference keeps its place.
    XEL_ePub_File_Spine* record = MakeRecord(item->href, XELImport::KindOfMimeType(item->mediaType), nullptr);
    if (record == nullptr) continue;
    record->fromSpine = 1;
    // Raised for kept records alone; a count above zero keeps the member out of both the guide
    // pages and the manifest pass.
    ++record->file->useCount;
  }
}

void XEL_ePub::AddGuidePages() {
  XELImport& engine = *engine_;
  const auto add = [&](std::u16string_view type) {
    const XELImportOEB* reference = engine.FindNamedElement(kXELPackageGuideReference, XELWideString(type));
    if (reference == nullptr) return;
    // Judged by the extension of the member it names; a page the reading
    // order already holds is not added again.
    const XELWideString fullPath = ResolveHref(folder_, reference->href);
    if (fullPath.IsEmpty()) return;
    const XEL_ePub_File* file = FindFile(fullPath);
    if (file == nullptr || file->useCount != 0) return;
    // order.first is read afresh for each page, which is what puts a later page in front of an
    // earlier one. When two guide types name one page, the second finds useCount at 1 and adds
    // nothing.
    XEL_ePub_File_Spine* record = MakeRecord(reference->href, XELImport::FileKindOfName(fullPath), order.first);
    if (record != nullptr) record->file->useCount = 1;
  };
  for (std::u16string_view type : kGuideFirst) add(type);
  for (std::u16string_view type : kGuideSecond) add(type);
}

bool XEL_ePub::Open(const XELWideString& path, XELImport& engine) {
  engine_ = &engine;
  engine.Clear();
  // Picture references of a page are resolved against the page's folder.
  engine.containerPaths = 1;
  Clear();
  if (!ReadMembers(path) || files.count < 2) return true;
  BuildLookup();

  const XEL_ePub_File* mimetype = FindFile(XELWideString(kMimeTypeName));
  if (mimetype == nullptr || mimetype->data.Size() == 0) return true;
  const XELWideString type =
      XELTrim(XELWideString::FromAnsiBuffer(mimetype->data.Data(), static_cast<std::int32_t>(mimetype->data.Size())));
  if (!StartsWithNoCase(type.View(), kEpubMimeType)) return true;

  const XEL_ePub_File* container = FindFile(XELWideString(kContainerName));
  if (container == nullptr || container->data.Size() == 0 || !ParseIntoElements(*container)) return true;
  const XEL_ePub_File* package = nullptr;
  // Goes on past root files whose path names no member; the first one that resolves wins. For
  // these elements `text` holds the media type.
  for (const XELImportOEB* element = engine.firstElement; element != nullptr && package == nullptr;
       element = element->next) {
    if (!IsPackageItem(element, kXELPackageRootFile) || element->href.IsEmpty()) continue;
    if (CompareNoCase(element->text.View(), kPackageMediaType) != 0) continue;
    package = FindFile(ResolveHref(XELWideString(), element->href));
  }
  if (package == nullptr || package->data.Size() == 0) return true;
  const std::u16string_view packageName = package->name.View();
  const std::size_t slash = packageName.rfind(u'/');
  // The slash is kept because ResolveHref joins folder and path directly: "OEBPS/content.opf"
  // gives "OEBPS/", and a package document at the root gives an empty folder.
  folder_ = slash == std::u16string_view::npos ? XELWideString() : XELWideString(packageName.substr(0, slash + 1));

  // The container's elements must go before the package is parsed into the same list. `package`
  // stays valid, since it points into `files` and not into the engine.
  engine.ClearElements();
  ParseIntoElements(*package);
  for (XELImportOEB* element = engine.firstElement; element != nullptr; element = element->next) element->passStamp = 0;
  BuildSpine();
  AddGuidePages();
  return order.count == 0;
}

bool XEL_ePub::Import() {
  if (engine_ == nullptr) return false;
  appended_ = 0;
  for (const XEL_ePub_File_Spine* record = order.first; record != nullptr; record = record->next)
    if (!ImportItem(*record, kXELBinDataPlace)) return false;
  for (const XELImportOEB* element = engine_->firstElement; element != nullptr; element = element->next) {
    if (!IsPackageItem(element, kXELPackageManifestItem)) continue;
    // A temporary record that never joins `order`; its fromSpine stays 0.
    XEL_ePub_File_Spine record;
    record.href = element->href;
    record.fullPath = ResolveHref(folder_, element->href);
    record.file = FindFile(record.fullPath);
    record.kind = XELImport::KindOfMimeType(element->mediaType);
    if (record.file != nullptr && record.file->useCount == 0 && !ImportItem(record, kXELBinDataRegister)) return false;
  }
  return true;
}

// record.file must not be null; MakeRecord and the test in Import see to that.
bool XEL_ePub::ImportItem(const XEL_ePub_File_Spine& record, std::uint8_t placement) {
  XELImport& engine = *engine_;
  const XELMem& data = record.file->data;
  const auto size = static_cast<std::int32_t>(data.Size());
  // Members of 1 MB together allow 2 + 4 = 6 MB of output; at 200 MB the sum would be 404 MB and
  // the default package cap of 256 MB applies instead.
  const std::int64_t allowed = std::min(maxPackageBytes, 2 * memberBytes_ + kRepeatAllowance);
  if (size > allowed - appended_) return false;
  // Charged before the kind is looked at, so an item of a kind the switch passes over uses up
  // allowance too.
  appended_ += size;
  switch (record.kind) {
    case 12:
    case 13: {
      engine.AppendControlItem(kXELItemFileStart, 0, record.fullPath);
      engine.AppendControl(record.kind == 12 ? kXELCodeParagraphPerLine : kXELCodeReflow);
      // The site element is looked up by the href as the package writes it, not by the resolved
      // path. Guide pages have fromSpine 0 and get no title.
      if (record.fromSpine != 0 && !record.href.IsEmpty()) {
        const XELImportOEB* site = engine.FindNamedElement(kXELPackageSite, record.href);
        if (site != nullptr && !site->mediaType.IsEmpty()) {
          engine.AppendControl(kXELCodeFbTitleOn);
          engine.AppendWideString(XELWideString(std::u16string(site->mediaType.View()) + u"<br><br>"));
          engine.AppendControl(kXELCodeFbTitleOff);
        }
      }
      engine.AppendBytes(data.Data(), size);
      engine.AppendControlItem(kXELItemEndOfPart, 0);
      break;
    }
    case 1:
    case 2:
    case 3:
    case 10:
      engine.AppendData(record.kind, placement, record.fullPath, data.Data(), size);
      break;
    case 14:
      engine.ParseStyleSheet(data.Data(), size);
      break;
    default:
      break;
  }
  return true;
}
