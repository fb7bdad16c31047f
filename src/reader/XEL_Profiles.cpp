/*
 * Copies chosen settings between the options block and a record tree, in both directions, and
 * finds such records by name or shortcut. XELApplyProfileRecord filters a record's children with
 * XELIsProfileSettingId and hands most of them to ApplyRow; XELCaptureProfileSetting writes the
 * same shapes through StoreRow. Both helpers take their load, apply and store functions from the
 * XELDefaultSettings rows. An id with a special shape must be treated alike in both directions, or
 * a captured record would not apply again. Applying and the factory reset raise UpdateLock while
 * they change settings and flush once after lowering it.
 */
#include "XEL_Profiles.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "XEL_DefaultSettings.h"
#include "XEL_Options.h"
#include "XEL_Settings.h"

namespace {

constexpr std::uint32_t kSpeechDictionaries = 128;
constexpr std::uint32_t kColorDictionaries = 131;
constexpr std::uint32_t kRightToLeft = 292;     // the direction in a profile
constexpr std::uint32_t kRightToLeftRow = 293;  // the same setting in the configuration
constexpr std::uint32_t kTeleprompter = 300;
constexpr std::uint32_t kTeleprompterSecond = 301;
constexpr std::uint32_t kCharsPerSecond = 257;
constexpr std::uint32_t kCharsPerSecondImage = 309;
constexpr std::uint32_t kUpScale = 298;
constexpr std::uint32_t kHQScale = 306;

// The sub-records and the ids their children may have.
struct SubRecord {
  // Only the first `count` entries of `children` are ids and the rest are zeros, so a search has
  // to stop at `count`.
  std::uint32_t id;
  std::array<std::uint32_t, 6> children;
  std::size_t count;
};
// Each group lists its own id as the first child: below node 82 a child 82 holds a value of its
// own.
constexpr SubRecord kSubRecords[] = {
    {64, {64, 65, 66, 67}, 4},
    {82, {82, 83}, 2},
    {86, {86, 87, 88}, 3},
    {96, {96, 97, 100, 101}, 4},
    {112, {112, 113, 114, 121, 122, 123}, 6},
    {115, {115, 116, 117, 118, 119, 120}, 6},
};

const SubRecord* FindSubRecord(std::uint32_t id) {
  for (const SubRecord& s : kSubRecords)
    if (s.id == id) return &s;
  return nullptr;
}

bool InSubRecord(const SubRecord& s, std::uint32_t id) {
  return std::find(s.children.begin(), s.children.begin() + static_cast<std::ptrdiff_t>(s.count), id) !=
         s.children.begin() + static_cast<std::ptrdiff_t>(s.count);
}

// Offsets of the font sets from their bases 512, 768 and 1536; the book set
// has no margins (+1) and no background (+3).
constexpr std::uint32_t kFontOffsets[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 18, 20, 32, 33, 34};

bool IsFontId(std::uint32_t id) {
  for (std::uint32_t base : {512u, 768u, 1536u}) {
    // The three ranges do not overlap, so at most one base gets past this line and its answer is
    // final. Id 530 is 512 + 18 and is accepted, 518 has the unlisted offset 6 and is not, and
    // 1537 falls to the exception for base 1536.
    if (id < base || id > base + 34) continue;
    const std::uint32_t off = id - base;
    if (base == 1536 && (off == 1 || off == 3)) return false;
    return std::find(std::begin(kFontOffsets), std::end(kFontOffsets), off) != std::end(kFontOffsets);
  }
  return false;
}

// Ids that stand directly in a record. 293 is absent because a profile holds the direction under
// 292; 309 and 306 are absent because they are stored below 257 and 298.
constexpr std::uint32_t kPlainIds[] = {23,  29,  80,  81,  84,  85,  128, 131,  132,  256,  257, 258, 259, 263,
                                       264, 265, 266, 267, 268, 269, 270, 271,  272,  273,  274, 277, 279, 282,
                                       284, 285, 286, 287, 288, 289, 290, 291,  292,  294,  295, 297, 298, 299,
                                       300, 302, 303, 352, 353, 354, 355, 1283, 1287, 1288, 1298};

// Applies the setting `id` from the value of `source`'s child with that id.
void ApplyRow(std::uint32_t id, const XELOpt& source, XELOptions& s) {
  const XELDefaultRow* found = XELDefaultSettings::Find(id == kRightToLeft ? kRightToLeftRow : id);
  // Without the test for the child, apply would still run for an id the record lacks and could
  // overwrite the current setting.
  if (found == nullptr || source.Find(id) == nullptr) return;
  // The id is changed on a copy, which leaves the table's row alone. For 292 the row found under
  // 293 then carries the id that the record uses.
  XELDefaultRow row = *found;
  row.id = id;
  XELDefaultSettings value;
  row.load(row, value, source);
  row.apply(value, s);
}

void StoreRow(std::uint32_t id, const XELOptions& s, XELOpt& target) {
  const XELDefaultRow* row = XELDefaultSettings::Find(id == kRightToLeft ? kRightToLeftRow : id);
  // store takes the target id as an argument, so no copy is needed here: the row of 293 writes
  // under 292.
  if (row != nullptr) row->store(*row, s, target, id);
}

void StoreKeyboard(const XELReaderShortCutTable& reader, const XELLibraryShortCutTable& library, XELOpt& sub) {
  // Each command owns a run of three ids, one for each slot: command 2, slot 1 is the base plus 7.
  // The library keys below use runs of two, which makes the same pair the base plus 5. A slot
  // count above the run length would make ids collide.
  for (int c = 0; c < kXELReaderCommands; ++c)
    for (int k = 0; k < kXELReaderShortCutSlots; ++k)
      sub.SetInt(kXELReaderShortCutBase + 3 * static_cast<std::uint32_t>(c) + static_cast<std::uint32_t>(k),
                 reader[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)]);
  for (int c = 0; c < kXELLibraryCommands; ++c)
    for (int k = 0; k < kXELLibraryShortCutSlots; ++k)
      sub.SetInt(kXELLibraryShortCutBase + 2 * static_cast<std::uint32_t>(c) + static_cast<std::uint32_t>(k),
                 library[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)]);
}

// Settings the factory reset leaves as they are.
bool KeptByReset(std::uint32_t id) {
  switch (id) {
    case 302:  // skip scroll frames
    case 316:  // timer mode
    case 128:
    case 131:
    case 132:  // colourising and the dictionaries
    case 312:  // touch panel switch
    case 100:
    case 101:  // battery alarm
      return true;
    default:
      // The range covers exactly the children of the groups 112 and 115.
      return id >= 112 && id <= 123;  // speech
  }
}

}  // namespace

bool XELIsProfileSettingId(std::uint32_t id) {
  // An id that is only a child, such as 83, is refused at the top level; it is reached through its
  // node 82.
  return FindSubRecord(id) != nullptr || id == kProfileKeyboard || IsFontId(id) ||
         std::find(std::begin(kPlainIds), std::end(kPlainIds), id) != std::end(kPlainIds);
}

void XELApplyProfileRecord(const XELOpt& record, XELOptions& s, const XELProfileHooks& hooks) {
  // The lock is a count, so one already held by the caller outlasts this call.
  ++s.UpdateLock;
  for (const XELOpt* c = record.FirstChild(); c != nullptr; c = record.NextChild(c)) {
    const std::uint32_t id = c->Id();
    if (!XELIsProfileSettingId(id)) continue;
    if (id == kProfileKeyboard) {
      // The default tables first, then the record's keys over them.
      if (hooks.reader != nullptr && hooks.library != nullptr) XELLoadShortCuts(c, *hooks.reader, *hooks.library);
      if (hooks.shortCutsChanged) hooks.shortCutsChanged();
    } else if (const SubRecord* sub = FindSubRecord(id); sub != nullptr && c->ChildCount() > 0) {
      // Values are looked up in the node `c`, not in the record, and children the group does not
      // list are passed over. A group node without children does not get here: its own value is
      // applied as a plain setting further down.
      for (const XELOpt* v = c->FirstChild(); v != nullptr; v = c->NextChild(v))
        if (InSubRecord(*sub, v->Id())) ApplyRow(v->Id(), *c, s);
    } else if (id == kTeleprompter) {
      // The low byte is the main monitor and the next one the second: 513 is 2 * 256 + 1, so main
      // 1 and second 2. XELCaptureProfileSetting packs them the same way.
      const std::uint32_t v = c->AsUInt();
      s.SetTeleprompterMainMonitor(static_cast<std::int32_t>(v & 0xFF));
      s.SetTeleprompterSecondMonitor(static_cast<std::int32_t>((v >> 8) & 0xFF));
    } else {
      ApplyRow(id, record, s);
      // The speed over pictures and the scaling quality ride on their node.
      if (id == kCharsPerSecond) ApplyRow(kCharsPerSecondImage, *c, s);
      if (id == kUpScale) ApplyRow(kHQScale, *c, s);
      // The dictionary hooks run after the new value is applied, still under the update lock.
      if (id == kSpeechDictionaries && hooks.speechDictionariesChanged) hooks.speechDictionariesChanged();
      if (id == kColorDictionaries && hooks.colorDictionariesChanged) hooks.colorDictionariesChanged();
    }
  }
  if (s.UpdateLock > 0) --s.UpdateLock;
  s.FlushChanges();
}

void XELCaptureProfileSetting(std::uint32_t id, XELOptions& s, const XELReaderShortCutTable& reader,
                              const XELLibraryShortCutTable& library, XELOpt& record) {
  if (id == kProfileKeyboard) {
    StoreKeyboard(reader, library, *record.FindOrAdd(kProfileKeyboard));
  } else if (const SubRecord* sub = FindSubRecord(id)) {
    XELOpt* node = record.FindOrAdd(id);
    for (std::size_t i = 0; i < sub->count; ++i) StoreRow(sub->children[i], s, *node);
  } else if (id == kTeleprompter) {
    record.SetInt(kTeleprompter, s.GetTeleprompterSecondMonitor() * 256 + s.GetTeleprompterMainMonitor());
  } else if (id == kProfileToolBarColors) {
    // Tested before the plain branch because 352 is a plain id as well and would there store one
    // colour instead of four. Each colour becomes a top-level child, so applying needs no special
    // case.
    for (std::uint32_t c = 352; c <= 355; ++c) StoreRow(c, s, record);
  } else {
    StoreRow(id, s, record);
    // The order matters: storing the row of 257 or 298 first gives Find a node to return, and the
    // second value goes below it.
    if (id == kCharsPerSecond) StoreRow(kCharsPerSecondImage, s, *record.Find(id));
    if (id == kUpScale) StoreRow(kHQScale, s, *record.Find(id));
  }
}

void XELResetFactorySettings(XELOptions& s, XELReaderShortCutTable& reader, XELLibraryShortCutTable& library,
                             const std::function<void()>& shortCutsChanged) {
  ++s.UpdateLock;
  // Applying stays set for the rows and the four direct assignments, and is back at 0 before the
  // shortcut callback runs.
  s.Applying = 1;
  const XELDefaultSettings factory;
  // Rows marked SaveOnly are skipped along with the kept ids; the others take their values from a
  // default-constructed XELDefaultSettings.
  for (const XELDefaultRow& row : XELDefaultSettings::Rows())
    if (row.kind != XELDefaultKind::SaveOnly && !KeptByReset(row.id)) row.apply(factory, s);
  s.DefaultRightToLeft = factory.RightToLeft;
  s.PageNumberMode = kDefaultPageNumberMode;
  s.TotalPages = kDefaultTotalPages;
  s.PageSize = kDefaultPageSize;
  s.Applying = 0;
  reader = ReaderShortCutsDefault;
  library = LibraryShortCutsDefault;
  if (shortCutsChanged) shortCutsChanged();
  if (s.UpdateLock > 0) --s.UpdateLock;
  s.FlushChanges();
}

std::string XELTrimProfileName(const std::string& name) {
  // The casts below matter for ANSI names: where char is signed, a byte above 0x7F would be
  // negative and be trimmed as a blank. A name of blanks alone ends with b equal to e and gives an
  // empty string.
  std::size_t b = 0, e = name.size();
  while (b < e && static_cast<unsigned char>(name[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(name[e - 1]) <= ' ') --e;
  return name.substr(b, e - b);
}

XELOpt* XELFindProfile(const XELOpt& store, const std::string& name) {
  for (XELOpt* c = store.FirstChild(); c != nullptr; c = store.NextChild(c))
    if (c->AsAnsiString() == name) return c;
  return nullptr;
}

// `except` is compared by address, so a record being renamed does not clash with itself; null
// checks every record.
bool XELProfileNameTaken(const XELOpt& store, const std::string& name, const XELOpt* except) {
  for (const XELOpt* c = store.FirstChild(); c != nullptr; c = store.NextChild(c))
    if (c != except && c->AsAnsiString() == name) return true;
  return false;
}

std::vector<std::string> XELProfileListNames(const XELOpt& store) {
  std::vector<std::string> names;
  for (const XELOpt* c = store.FirstChild(); c != nullptr; c = store.NextChild(c)) names.push_back(c->AsAnsiString());
  auto folded = [](const std::string& a) {
    std::string f = a;
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (char& ch : f) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return f;
  };
  std::stable_sort(names.begin(), names.end(),
                   [&](const std::string& a, const std::string& b) { return folded(a) < folded(b); });
  return names;
}

win::TShortCut XELProfileShortCut(const XELOpt& record, std::uint32_t id) {
  const XELOpt* c = record.Find(id);
  return c == nullptr ? 0 : static_cast<win::TShortCut>(c->AsUInt() & 0xFFFF);
}

XELOpt* XELProfileByShortCut(const XELOpt& store, win::TShortCut shortCut) {
  // XELProfileShortCut gives 0 for an absent shortcut, so without this test a search for 0 would
  // match the first record that lacks one of its three.
  if (shortCut == 0) return nullptr;
  for (XELOpt* c = store.FirstChild(); c != nullptr; c = store.NextChild(c))
    for (std::uint32_t id : {kProfileShortCut1, kProfileShortCut2, kProfileHotKey})
      if (XELProfileShortCut(*c, id) == shortCut) return c;
  return nullptr;
}
