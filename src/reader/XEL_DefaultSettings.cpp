/*
 * Moves reader settings between the defaults record, the live settings block and option trees by
 * walking one table of rows. Each row carries function pointers generated from its field, getter
 * and setter, so the loops stay free of types while ReadValue and WriteValue handle each storage
 * form. Configuration values land in the record first, ApplyAll pushes the record into the block,
 * and a book's values are then laid over it with the record as fallback. Storing runs the other
 * way, from the block's getters into a tree.
 */
#include "XEL_DefaultSettings.h"

#include <functional>
#include <type_traits>

#include "XEL_LibraryFile.h"
#include "XEL_Options.h"
#include "XEL_ReaderBook.h"
#include "XEL_Settings.h"

namespace {

// Items of the disk-cache list "1MB", "2MB" .. "256MB".
constexpr std::int32_t kDiskCacheSteps = 9;
// Step n of the list stands for 2^n MB, so 4 is "16MB"; the DiskCache row has the same built-in
// default.
constexpr std::int32_t kDiskCacheDefault = 4;

// The value under `id`, or `fallback` when the tree has none, read as the
// row's kind says.
template <class T>
T ReadValue(const XELOpt& tree, std::uint32_t id, XELDefaultKind kind, const T& fallback) {
  const XELOpt* node = tree.Find(id);
  // A SaveOnly value is ignored even when present: TimerMode keeps the record's 1 whatever the
  // tree holds under 316.
  if (node == nullptr || kind == XELDefaultKind::SaveOnly) return fallback;
  if constexpr (std::is_same_v<T, std::string>) {
    return node->AsAnsiString();
  } else if constexpr (std::is_same_v<T, XELWideString>) {
    return node->AsText();
  } else if constexpr (std::is_same_v<T, double>) {
    return node->AsDouble();
  } else {
    switch (kind) {
      case XELDefaultKind::Bool:
        return static_cast<T>(node->AsBool() ? 1 : 0);
      case XELDefaultKind::TextFormat:
        // Only "Reformat" and "Original" exist; an unknown format shows the
        // text as it was imported.
        return static_cast<T>(node->AsUInt() > 1 ? 1 : node->AsUInt());
      case XELDefaultKind::DiskCache: {
        std::int32_t step = node->AsInt();
        // Steps 0 to 8 pass; 9 or -1 gives 4, not the record's value.
        return static_cast<T>(step < 0 || step >= kDiskCacheSteps ? kDiskCacheDefault : step);
      }
      default:
        return static_cast<T>(node->AsInt());
    }
  }
}

// The C++ type decides first and the kind only separates Bool from the rest, so TextFormat,
// DiskCache and SaveOnly are all written as plain integers.
template <class T>
void WriteValue(XELOpt& tree, std::uint32_t id, XELDefaultKind kind, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    tree.SetAnsiString(id, value);
  } else if constexpr (std::is_same_v<T, XELWideString>) {
    tree.SetText(id, value);
  } else if constexpr (std::is_same_v<T, double>) {
    tree.SetDouble(id, value);
  } else if (kind == XELDefaultKind::Bool) {
    tree.SetBool(id, value != 0);
  } else {
    tree.SetInt(id, static_cast<std::int32_t>(value));
  }
}

// The four transfers of one setting, from its field, getter and setter.
template <auto Field, auto Get, auto Set>
struct RowOps {
  using T = std::remove_cvref_t<decltype(std::declval<XELDefaultSettings&>().*Field)>;

  static void Load(const XELDefaultRow& row, XELDefaultSettings& d, const XELOpt& config) {
    // The field is its own fallback, so an absent id leaves the value already there.
    d.*Field = ReadValue<T>(config, row.id, row.kind, d.*Field);
  }
  static void Apply(const XELDefaultSettings& d, XELOptions& s) { std::invoke(Set, s, d.*Field); }
  static void Overlay(const XELDefaultRow& row, const XELDefaultSettings& d, const XELOpt& book, XELOptions& s) {
    // Looks under the book id, not the global one: direction is read from 292 in a book but from
    // 293 in the configuration. Only meaningful for rows with a book group, since the others have
    // book id 0.
    std::invoke(Set, s, ReadValue<T>(book, row.bookId, row.kind, d.*Field));
  }
  // The id is a parameter because the same row is written under its global id at exit and under
  // its book id for a book.
  static void Store(const XELDefaultRow& row, const XELOptions& s, XELOpt& tree, std::uint32_t id) {
    WriteValue<T>(tree, id, row.kind, static_cast<T>(std::invoke(Get, s)));
  }
};

template <auto Field, auto Get, auto Set>
constexpr XELDefaultRow MakeRow(const char* name, std::uint32_t id, XELDefaultKind kind, std::uint32_t bookId,
                                XELDefaultBook book) {
  using Ops = RowOps<Field, Get, Set>;
  return {name, id, kind, bookId, book, &Ops::Load, &Ops::Apply, &Ops::Overlay, &Ops::Store};
}

// Pasting the name into Get and Set makes a row without a matching field, getter or setter fail to
// compile.
#define XEL_DEFAULT_SETTINGS_ROW(type, name, value, id, kind, bookId, book)                                           \
  MakeRow<&XELDefaultSettings::name, &XELOptions::Get##name, &XELOptions::Set##name>(#name, id, XELDefaultKind::kind, \
                                                                                     bookId, XELDefaultBook::book),
const XELDefaultRow kRows[] = {XEL_DEFAULT_SETTINGS_ROWS(XEL_DEFAULT_SETTINGS_ROW)};
#undef XEL_DEFAULT_SETTINGS_ROW

// The speed ids are the same in the configuration and in a book, so they serve both for Find and
// for comparing bookId; 293 is the global id only.
constexpr std::uint32_t kIdRightToLeft = 293;
constexpr std::uint32_t kIdConstantSpeed = 258;
constexpr std::uint32_t kIdLinesPerSecond = 256;
constexpr std::uint32_t kIdCharsPerSecond = 257;
constexpr std::uint32_t kIdCharsPerSecondImage = 309;

// The gated getters show the Speed priority's cheap values; what is kept
// must be what the user chose.
class ReadStored {
 public:
  // Remembers the flag before raising it; the destructor puts the old value back, so use inside a
  // caller that is already applying does not end that state early.
  explicit ReadStored(XELOptions& s) : s_(s), was_(s.Applying) { s_.Applying = 1; }
  ~ReadStored() { s_.Applying = was_; }
  ReadStored(const ReadStored&) = delete;
  ReadStored& operator=(const ReadStored&) = delete;

 private:
  XELOptions& s_;
  std::uint8_t was_;
};

void Overlay(std::uint32_t id, const XELDefaultSettings& d, const XELOpt& book, XELOptions& s) {
  // The result is used unchecked, so the id must be the global id of a row in the table.
  const XELDefaultRow* row = XELDefaultSettings::Find(id);
  row->overlay(*row, d, book, s);
}

}  // namespace

std::span<const XELDefaultRow> XELDefaultSettings::Rows() {
  return kRows;
}

const XELDefaultRow* XELDefaultSettings::Find(std::uint32_t id) {
  for (const XELDefaultRow& row : kRows)
    if (row.id == id) return &row;
  return nullptr;
}

void XELDefaultSettings::LoadFromConfig(const XELOpt& config) {
  for (const XELDefaultRow& row : kRows) row.load(row, *this, config);
}

void XELDefaultSettings::StoreToConfig(XELOptions& settings, XELOpt& config) {
  ReadStored stored(settings);
  for (const XELDefaultRow& row : kRows) row.store(row, settings, config, row.id);
  // Must follow the loop, which has just written the open book's direction under this same id.
  config.SetBool(kIdRightToLeft, settings.DefaultRightToLeft != 0);
}

void XELDefaultSettings::ApplyAll(XELOptions& settings) const {
  for (const XELDefaultRow& row : kRows) row.apply(*this, settings);
  // The loop set only the current direction; this copy is what StoreToConfig later saves as the
  // default.
  settings.DefaultRightToLeft = RightToLeft;
  settings.PageNumberMode = kDefaultPageNumberMode;
  settings.TotalPages = kDefaultTotalPages;
  settings.PageSize = kDefaultPageSize;
}

void XELDefaultSettings::ApplyFontKinds(const XELOpt& book, XELOptions& settings) const {
  for (const XELDefaultRow& row : kRows)
    if (row.book == XELDefaultBook::FontKind) row.overlay(row, *this, book, settings);
}

void XELDefaultSettings::ApplyBookValues(const XELOpt& book, XELOptions& settings) const {
  for (const XELDefaultRow& row : kRows)
    if (row.book == XELDefaultBook::View) row.overlay(row, *this, book, settings);
  // Has to come before the test below, which would otherwise follow the previously applied speed
  // kind. A book with 258 = 0 and 257 = 45 gets 45 characters per second, the record's image speed
  // if 309 is absent, and no change to lines per second.
  Overlay(kIdConstantSpeed, *this, book, settings);
  if (settings.GetConstantSpeed() != 0) {
    Overlay(kIdLinesPerSecond, *this, book, settings);
  } else {
    Overlay(kIdCharsPerSecond, *this, book, settings);
    Overlay(kIdCharsPerSecondImage, *this, book, settings);
  }
}

void XELDefaultSettings::StoreBookValues(const XELOptions& settings, XELOpt& book, bool withSpeed) {
  for (const XELDefaultRow& row : kRows) {
    // Also keeps rows with book id 0 from being written under id 0.
    if (row.book == XELDefaultBook::None) continue;
    if (row.book == XELDefaultBook::Speed && !withSpeed) continue;
    // Of the speeds, the one in use: lines a second with constant speed,
    // characters (and the picture speed) with variable speed.
    if (row.bookId == kIdLinesPerSecond && settings.GetConstantSpeed() == 0) continue;
    // With constant speed on, 258 and 256 are stored while 257 and 309 are skipped. Skipped ids
    // are not removed from the record, but ApplyBookValues reads only the speed that 258 selects.
    if ((row.bookId == kIdCharsPerSecond || row.bookId == kIdCharsPerSecondImage) && settings.GetConstantSpeed() != 0)
      continue;
    row.store(row, settings, book, row.bookId);
  }
}

void XELCopyBookInfo(const XELLibraryFile* record, XELOptions& settings) {
  // Every field is reset, so nothing of the previous book stays visible once none is open.
  if (record == nullptr) {
    settings.SetCurrentAuthor(XELWideString());
    settings.SetCurrentTitle(XELWideString());
    settings.SetCurrentSeries(XELWideString());
    settings.SetCurrentFileName(XELWideString());
    settings.SetCurrentBookFileName(XELWideString());
    settings.SetCurrentFileSize(std::string());
    settings.SetCurrentBookSize(std::string());
    settings.SetCurrentCompression(-1);
    return;
  }
  settings.SetCurrentAuthor(record->ShownAuthor());
  settings.SetCurrentTitle(record->title);
  settings.SetCurrentSeries(record->series);
  settings.SetCurrentFileName(record->fileName);
  settings.SetCurrentBookFileName(XELBookFileName(record->path));
  settings.SetCurrentFileSize(record->fileSizeText);
  settings.SetCurrentBookSize(record->bookSizeText);
  settings.SetCurrentCompression(record->compression);
}
