// The keyboard command tables: defaults, what subtree 2308 holds, and which
// row a key runs.
#include <gtest/gtest.h>

#include "XEL_Keyboard.h"
#include "XEL_Options.h"

namespace {

TEST(Keyboard, DefaultsOfTheTables) {
  EXPECT_EQ(ReaderShortCutsDefault[4][0], 0xDC);                        // "\" (VK_OEM_5): full screen
  EXPECT_EQ(ReaderShortCutsDefault[6][0], 0x22);                        // PgDn
  EXPECT_EQ(ReaderShortCutsDefault[6][1], 0x20);                        // Space
  EXPECT_EQ(ReaderShortCutsDefault[25][1], 0x4000 | 0x2D);              // Ctrl+Ins
  EXPECT_EQ(ReaderShortCutsDefault[32][0], 0x4000 | 0x08);              // Ctrl+Backspace
  EXPECT_EQ(LibraryShortCutsDefault[31][0], 0x8000 | 'X');              // Alt+X
  EXPECT_EQ(LibraryShortCutsDefault[11][1], 0x4000 | 0x2E);             // Ctrl+Del
  for (const auto& row : ReaderShortCutsDefault) EXPECT_EQ(row[2], 0);  // no global shortcut
  EXPECT_EQ(ReaderShortCuts, ReaderShortCutsDefault);
  EXPECT_EQ(LibraryShortCuts, LibraryShortCutsDefault);
  EXPECT_STREQ(reinterpret_cast<const char*>(XELReaderCommandText(39)), reinterpret_cast<const char*>(u"Restore"));
  EXPECT_EQ(std::u16string(XELLibraryCommandText(50)), u"Import Read Position");
  EXPECT_EQ(std::u16string(XELLibraryCommandText(51)), u"");
}

TEST(Keyboard, SaveWritesEveryEntryZerosIncluded) {
  XELOpt tree;
  XELStoreShortCuts(ReaderShortCutsDefault, LibraryShortCutsDefault, tree);
  const XELOpt* sub = tree.Find(kXELConfigShortCuts);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->ChildCount(), 120 + 102);
  EXPECT_EQ(sub->FirstChild()->Id(), 1154u);
  for (std::uint32_t id = 1154; id <= 1255; ++id) EXPECT_NE(sub->Find(id), nullptr) << id;
  for (std::uint32_t id = 1284; id <= 1403; ++id) EXPECT_NE(sub->Find(id), nullptr) << id;
  EXPECT_EQ(sub->GetInt(1284 + 3 * 18, -1), 0);  // "Add Bookmark" has none
}

TEST(Keyboard, LoadResetsThenAppliesInIdOrder) {
  XELReaderShortCutTable reader{};
  XELLibraryShortCutTable library{};
  XELOpt sub;
  sub.SetInt(1024 + 2 * 5 + 1, 0x41);         // legacy form, command 5 slot 1
  sub.SetInt(1024 + 2 * 7 + 0, 0x42);         // legacy, overridden below
  sub.SetInt(1284 + 3 * 7 + 0, 0x43);         // three-shortcut form wins (higher id)
  sub.SetInt(1284 + 3 * 40 + 1, 0x44);        // entry 40: beyond the table
  sub.SetInt(1154 + 2 * 51, 0x45);            // library entry 51: beyond
  sub.SetUInt(1154 + 2 * 2 + 1, 0x12340046);  // cut to 16 bits
  sub.SetInt(9999, 1);
  XELLoadShortCuts(&sub, reader, library);
  XELReaderShortCutTable wantReader = ReaderShortCutsDefault;
  wantReader[5][1] = 0x41;
  wantReader[7][0] = 0x43;
  XELLibraryShortCutTable wantLibrary = LibraryShortCutsDefault;
  wantLibrary[2][1] = 0x0046;
  EXPECT_EQ(reader, wantReader);
  EXPECT_EQ(library, wantLibrary);

  // Without a loaded file the tables keep what they hold.
  reader[0][0] = 7;
  XELLoadShortCuts(nullptr, reader, library);
  EXPECT_EQ(reader[0][0], 7);
}

TEST(Keyboard, LowestRowWins) {
  XELReaderShortCutTable t = ReaderShortCutsDefault;
  EXPECT_EQ(XELFindReaderCommand(t, 0x20), 6);  // Space turns a page
  EXPECT_EQ(XELFindReaderCommand(t, 0x22), 6);
  t[30][2] = 0x20;
  EXPECT_EQ(XELFindReaderCommand(t, 0x20), 6);
  EXPECT_EQ(XELFindReaderCommand(t, 0), -1);  // "no shortcut" never matches
  EXPECT_EQ(XELFindLibraryCommand(LibraryShortCutsDefault, 0x1B), 30);
  EXPECT_EQ(XELFindReaderCommand(t, 0x1B), 26);
}

}  // namespace
