// Re-saving a book (see XEL_LibraryResave.h).
#include "XEL_LibraryResave.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "XEL_BookObject.h"
#include "XEL_BookStream.h"
#include "XEL_BookStreams.h"
#include "XEL_BookWrite.h"
#include "XEL_Files.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_TextAtom.h"
#include "win_text.h"

namespace {

constexpr std::uint8_t kPubInfoLevel = 9;

// The conversion met a position it cannot place: the book is damaged.
struct BookDamaged {};

class Progress {
 public:
  explicit Progress(const std::function<void(std::int32_t)>& f) : f_(f) {}
  bool On() const { return static_cast<bool>(f_); }
  void Set(std::uint64_t done, std::uint64_t total) {
    if (f_ && total > 0) f_(static_cast<std::int32_t>(std::min<std::uint64_t>(done, total) * 256 / total));
  }

 private:
  const std::function<void(std::int32_t)>& f_;
};

// The translation, looked up once per atom: a position strictly between the
// bounds of the previous look-up is not registered, without a search (the
// bounds are unset, both 0, before the first look-up).
XELAddrTranslateItem* Lookup(XELAddrTranslate& t, std::uint64_t position) {
  if (t.upperBound > t.lowerBound && position > t.lowerBound && position < t.upperBound) return nullptr;
  return t.Find(position);
}

std::uint64_t Widened(const std::uint8_t* v) {
  std::int32_t p;
  std::memcpy(&p, v, 4);
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(p));
}

std::uint64_t ReadingPosition(const XELOpt& options) {
  return static_cast<std::uint64_t>(XELBookReadingPosition(options));
}

std::uint64_t Translated(XELAddrTranslate& t, std::uint64_t position) {
  XELAddrTranslateItem* item = t.Find(position);
  if (item == nullptr) throw BookDamaged{};
  return item->newPosition;
}

std::vector<std::int64_t> TranslatedIndex(XELAddrTranslate& t, XELParagInfo& index) {
  std::vector<std::int64_t> out;
  out.reserve(static_cast<std::size_t>(index.count));
  for (std::int32_t i = 0; i < index.count; ++i)
    out.push_back(static_cast<std::int64_t>(Translated(t, static_cast<std::uint64_t>(index.PositionAt(i)))));
  return out;
}

void CopyStream(XELContainer& from, XELContainerSecurity* security, const XELContainerFile& stream, XELBookWriter& out,
                Progress* progress, std::uint64_t& copied, std::uint64_t total) {
  XELContainerOpenedFile* in = from.OpenFile(stream.Name(), stream.Folder(), stream.Secured() ? security : nullptr);
  XELContainerOpenedFile* to = out.Container().CreateFile(stream.Name(), stream.Folder(), out.Level(), out.Security());
  const std::uint64_t size = stream.Size();
  const std::uint64_t chunk = std::max<std::uint32_t>(stream.ClusterSize(), 1);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(chunk, size)));
  in->ExpectReadThrough();
  for (std::uint64_t at = 0; at < size; at += chunk) {
    const auto n = static_cast<std::int32_t>(std::min(chunk, size - at));
    in->Read(buffer.data(), n, static_cast<std::int64_t>(at));
    to->Write(buffer.data(), n, static_cast<std::int64_t>(at));
    copied += static_cast<std::uint64_t>(n);
    if (progress != nullptr) progress->Set(copied, total);
  }
  out.Container().CloseFile(to);
  from.CloseFile(in);
}

bool Skipped(const XELContainerFile& f, bool converted) {
  if (!f.Folder().empty()) return false;
  if (f.Name() == kStreamPubInfo) return true;
  return converted && (f.Name() == kStreamIndex || f.Name() == kStreamIndexRaw || f.Name() == kStreamText ||
                       f.Name() == kStreamOptions);
}

// Writes the text with the edited paragraphs merged in, the indexes, the
// moved bookmarks and reading position, and the other streams.
void ConvertText(XELBookObject& book, XELContainer& old, XELContainerSecurity* security, XELBookWriter& out,
                 Progress& progress) {
  XELAddrTranslate t;
  XELParagInfo& lines = book.lineIndex;
  for (std::int32_t i = 0; i < lines.count; ++i) t.Add(static_cast<std::uint64_t>(lines.PositionAt(i)));
  XELOpt* marks = book.options.Find(kBookOptBookmarks);
  if (marks != nullptr)
    for (XELOpt* m = marks->FirstChild(); m != nullptr; m = marks->NextChild(m))
      if (m->ValueLength() >= 5) t.Add(Widened(m->Value()));
  const std::uint64_t reading = ReadingPosition(book.options);
  t.Add(reading);

  XELTextAtomWrite writer;
  writer.stream = out.CreateStream(kStreamText);
  for (std::int32_t i = 0; i < lines.count; ++i) {
    const std::int64_t at = lines.PositionAt(i);
    if (XELAddrTranslateItem* item = Lookup(t, static_cast<std::uint64_t>(at))) item->newPosition = writer.position;
    if (i + 1 == lines.count) break;
    if (progress.On() && book.textSize > 0) progress.Set(static_cast<std::uint64_t>(at), book.textSize);
    XELTextAtomRead r(book.textStream, at, lines.PositionAt(i + 1), &lines, book.editsRecord);
    for (std::int32_t kind; (kind = r.Next(true)) != kAtomNone;) {
      if (XELAddrTranslateItem* item = Lookup(t, static_cast<std::uint64_t>(r.lastAtomStart)))
        item->newPosition = writer.position;
      switch (kind) {
        case kAtomText:
          writer.Put(kAtomText, 0, r.text.Length(), r.text.CStr());
          break;
        case kAtomSpaces:
          writer.Put(kAtomSpaces, 0, r.countOrLength, nullptr);
          break;
        case kAtomStyle:
          writer.Put(kAtomStyle, r.styleOrType, 0, nullptr);
          break;
        case kAtomObject:
          writer.Put(kAtomObject, r.styleOrType, r.countOrLength, r.objectData.data());
          break;
        default:
          writer.Put(kind, 0, 0, nullptr);
      }
    }
  }
  out.Container().CloseFile(writer.stream);

  // Keys the text pass never reached (inside a run) take the new position
  // of the key before them.
  std::uint64_t previous = 0;
  for (TBTreeItem* it = t.items.First(); it != nullptr; it = t.items.Next(it)) {
    auto* item = static_cast<XELAddrTranslateItem*>(it);
    if (item->newPosition == XELAddrTranslateItem::kUnknown) item->newPosition = previous;
    previous = item->newPosition;
  }

  out.WriteIndex(kStreamIndex, TranslatedIndex(t, book.paragraphIndex));
  out.WriteIndex(kStreamIndexRaw, TranslatedIndex(t, lines));

  // The edited paragraphs are ordinary text now.
  book.editsRecord = nullptr;
  if (XELOpt* edits = book.options.Find(kBookOptEdits)) delete edits;
  if (marks != nullptr) {
    for (XELOpt* m = marks->FirstChild(); m != nullptr; m = marks->NextChild(m)) {
      if (m->ValueLength() < 5) continue;
      const auto moved = static_cast<std::uint32_t>(Translated(t, Widened(m->Value())));
      std::vector<std::uint8_t> value(m->Value(), m->Value() + m->ValueLength());
      std::memcpy(value.data(), &moved, 4);
      m->SetBlobValue(value.data(), static_cast<std::uint32_t>(value.size()));
    }
  }
  book.options.SetInt64(kBookOptPosition, static_cast<std::int64_t>(Translated(t, reading)));

  std::uint64_t copied = 0;
  for (XELContainerFile* f : old.Files())
    if (!Skipped(*f, true)) CopyStream(old, security, *f, out, nullptr, copied, 0);
  XELContainerOpenedFile* options = out.CreateStream(kStreamOptions);
  XELOpt::WriteToContainer(book.options, *options, 0);
  out.Container().CloseFile(options);
}

}  // namespace

XELResaveResult XELWriteBookContainer(XELLibraryFile& record, std::uint8_t level,
                                      const std::function<void(std::int32_t)>& progressCallback) {
  const XELWideString bookPath = record.path;
  const XELWideString tempPath = XELChangeFileExt(bookPath, XELWideString(u".tmp"));
  Progress progress(progressCallback);
  // A book of someone else's library (outside the books folder) is only
  // read, never rewritten.
  if (!record.IsWritable()) return XELResaveResult::kNotOpened;

  record.AddRef();
  bool holding = true;
  // The reference goes back on every way out, which a failed opening of the
  // old program did not do.
  auto release = [&] {
    if (holding) record.Release();
    holding = false;
  };
  if (record.container == nullptr || record.securityContext == nullptr) {
    release();
    return XELResaveResult::kNotOpened;
  }
  // Replacing the file under another holder would send its later writes
  // (a record save, the reading position) to the old, deleted file: the
  // rewrite waits until the book is no one else's.
  if (record.openCount > 1) {
    release();
    return XELResaveResult::kBusy;
  }
  record.PrepareRead({});
  XELContainer& old = *record.container;
  XELContainerSecurity* security = record.securityContext;
  const std::uint32_t cacheLimit = record.library != nullptr
                                       ? static_cast<std::uint32_t>(std::max(record.library->diskCacheBytes, 1 << 20))
                                       : 1u << 22;

  XELBookWriter out;
  XELBookObject book;
  try {
    if (!out.Begin(tempPath, level, cacheLimit)) {
      release();
      return XELResaveResult::kFailed;
    }
    std::uint64_t total = 0;
    if (progress.On()) {
      for (XELContainerFile* f : old.Files()) total += f->Size();
      progress.Set(0, 1);
    }
    if (book.Open(record) || book.editsRecord == nullptr || book.editsRecord->ChildCount() == 0) {
      const bool failed = book.libraryFile == nullptr;
      book.Close();
      if (failed) throw BookDamaged{};
      std::uint64_t copied = 0;
      for (XELContainerFile* f : old.Files())
        if (!Skipped(*f, false)) CopyStream(old, security, *f, out, progress.On() ? &progress : nullptr, copied, total);
    } else {
      if (book.LoadIndexes()) throw BookDamaged{};
      ConvertText(book, old, security, out, progress);
      book.Close();
    }
    record.SetCompression(level);
    XELOpt pubInfo;
    record.ToPubInfo(pubInfo, record.library != nullptr && record.library->storePreviewLines);
    XELContainerOpenedFile* p = out.CreateStream(kStreamPubInfo, kPubInfoLevel);
    XELOpt::WriteToContainer(pubInfo, *p, 0);
    out.Container().CloseFile(p);
    // Directory and trailer committed and synced: the ".tmp" is complete.
    out.Finish();
  } catch (const BookDamaged&) {
    book.Close();
    out.Abandon();
    release();
    record.SetMissing(true);
    return XELResaveResult::kMissing;
  } catch (const XELBookWriteError&) {
    book.Close();
    out.Abandon();
    release();
    record.SetMissing(true);
    return XELResaveResult::kMissing;
  } catch (const std::exception&) {
    book.Close();
    out.Abandon();
    release();
    return XELResaveResult::kFailed;
  }
  release();
  // The new book takes the old one's place in one step; until the rename
  // the old file is untouched, and a failed rename leaves it as it was.
  win::FileSystem& fs = win::Files();
  const std::string from = win::Utf16ToUtf8(tempPath.View());
  if (!fs.Rename(from, win::Utf16ToUtf8(bookPath.View()), true)) {
    XELDeleteFile(tempPath);
    return XELResaveResult::kFailed;
  }
  fs.SyncFolder(win::Utf16ToUtf8(XELExtractFilePath(bookPath).View()));
  record.modified = false;
  record.RefreshFileInfo();
  record.RenameByTemplate();
  if (progress.On()) progress.Set(1, 1);
  return XELResaveResult::kDone;
}
