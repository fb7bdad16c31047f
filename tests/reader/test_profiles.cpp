// Settings profiles without windows: applying a record in id order through
// the settings block's setters (the priority gate left in place), the
// keyboard sub-record, capturing the settings a profile window ticks, the
// factory reset, and the names and keys of the profile store.
#include <gtest/gtest.h>

#include "XEL_DefaultSettings.h"
#include "XEL_Keyboard.h"
#include "XEL_Options.h"
#include "XEL_Profiles.h"
#include "XEL_Settings.h"

namespace {

// A settings block holding the built-in defaults, as the start leaves it.
void StartDefaults(XELOptions& s) {
  ++s.UpdateLock;
  s.Applying = 1;
  XELDefaultSettings().ApplyAll(s);
  s.Applying = 0;
  --s.UpdateLock;
}

// Every stored setting (gated ones as stored, not as shown).
std::string Snapshot(XELOptions& s) {
  XELOpt tree;
  XELDefaultSettings::StoreToConfig(s, tree);
  std::string out;
  for (const XELOpt* c = tree.FirstChild(); c != nullptr; c = tree.NextChild(c))
    out +=
        std::to_string(c->Id()) + "=" + std::string(reinterpret_cast<const char*>(c->Value()), c->ValueLength()) + ";";
  return out;
}

// The hooks point at these tables and counters, so an applied record changes the tables in place
// and a test can count the notices. The lambdas capture this: a Tables object must stay alive and
// unmoved while its hooks are in use.
struct Tables {
  XELReaderShortCutTable reader = ReaderShortCutsDefault;
  XELLibraryShortCutTable library = LibraryShortCutsDefault;
  int shortCutsApplied = 0;
  int speechLists = 0;
  XELProfileHooks Hooks() {
    XELProfileHooks h;
    h.reader = &reader;
    h.library = &library;
    h.shortCutsChanged = [this] { ++shortCutsApplied; };
    h.speechDictionariesChanged = [this] { ++speechLists; };
    return h;
  }
};

}  // namespace

TEST(Profiles, AppliedInIdOrderThePriorityGatesOnlyTheIdsAfterIt) {
  XELOptions s;
  StartDefaults(s);
  s.SetQualityPriority(0);  // Speed
  XELOpt record;
  // The record's own value is the profile's name; the settings are its children.
  record.SetAnsiValue("fast");
  record.SetInt(259, 3);
  record.SetBool(272, true);
  record.SetInt(1283, 2);
  Tables t;
  XELApplyProfileRecord(record, s, t.Hooks());
  EXPECT_EQ(s.GetQualityPriority(), 1);
  EXPECT_EQ(s.GetScrollAntialiasing(), 0) << "259 came before the priority and was refused";
  EXPECT_EQ(s.GetBookAntialiasing(), 2) << "1283 came after it";
  // Applying a record must leave the lock counter where it found it.
  EXPECT_EQ(s.UpdateLock, 0);
  EXPECT_EQ(t.shortCutsApplied, 0) << "no 283: the tables stay";
}

TEST(Profiles, KeyboardSubRecordRestoresTheDefaultsFirstAndIgnoresIdsOutsideItsRanges) {
  XELOptions s;
  StartDefaults(s);
  Tables t;
  // None of these three changes may survive: the sub-record is laid over the defaults, not over
  // the tables as they stand.
  t.reader[12][0] = 0;       // a default removed by the user
  t.reader[29][0] = 0x0070;  // and a key of the user's (F1)
  t.library[1][0] = 0;
  XELOpt record;
  XELOpt* keys = record.FindOrAdd(283);
  keys->SetInt(283, 0);
  // A reader key has the id 1284 + 3 * row + column, so this is 1303, row 6, column 1. The older
  // layout two lines down has two columns from 1024: 1084 is row 30, column 0.
  keys->SetInt(1284 + 3 * 6 + 1, 0);        // "Page Down" loses Space
  keys->SetInt(1284 + 3 * 21 + 2, 0x4071);  // "Open Library" gets a Global Ctrl+F2
  keys->SetInt(1024 + 2 * 30 + 0, 0x0071);  // the old two-set layout: F2
  // The reader's 40 rows of three end at 1403, so 1404 is the first id past them. Neither this key
  // nor 1256 may show up in a table.
  keys->SetInt(1404, 0x0041);
  keys->SetInt(1256, 0x0042);
  XELApplyProfileRecord(record, s, t.Hooks());
  XELReaderShortCutTable expected = ReaderShortCutsDefault;
  expected[6][1] = 0;
  expected[21][2] = 0x4071;
  expected[30][0] = 0x0071;
  EXPECT_EQ(t.reader, expected);
  EXPECT_EQ(t.library, LibraryShortCutsDefault);
  // One notice for the whole sub-record, not one for each key.
  EXPECT_EQ(t.shortCutsApplied, 1);
}

TEST(Profiles, SpeechDictionariesOnlyChangeTheListAndNothingElse) {
  XELOptions s;
  StartDefaults(s);
  const std::string before = Snapshot(s);
  XELOpt record;
  record.SetAnsiValue("dict");
  record.SetText(128, XELWideString(u"English.dic|Names.dic"));
  Tables t;
  XELApplyProfileRecord(record, s, t.Hooks());
  EXPECT_EQ(std::u16string(s.GetSpeechDictionaries().View()), u"English.dic|Names.dic");
  EXPECT_EQ(t.speechLists, 1);
  // With the list emptied again, a difference from the first snapshot could only come from another
  // setting the record had touched.
  s.SetSpeechDictionaries(XELWideString());
  EXPECT_EQ(Snapshot(s), before);
}

TEST(Profiles, NodesWithChildrenTwoByteTeleprompterAndTheDirection) {
  XELOptions s;
  StartDefaults(s);
  XELOpt record;
  // SetInt returns the node it set, so the chained call hangs 309 below 257 and not beside it. The
  // same goes for 306 below 298.
  record.SetInt(257, 44)->SetInt(309, 77);
  record.SetInt(298, 250)->SetBool(306, true);
  // Both monitors share one number: 513 is 2 * 256 + 1, the main monitor in the low byte and the
  // second in the high byte.
  record.SetInt(300, 2 * 256 + 1);
  record.SetBool(292, true);
  XELOpt* cc = record.FindOrAdd(64);
  // The group's own value sits in a child with the group's id; it is the one read back as the
  // colour correction.
  cc->SetInt(64, 2);
  cc->SetInt(65, -10);
  cc->SetDouble(67, 1.5);
  cc->SetInt(99, 5);      // not of the sub-record
  record.SetInt(65, 40);  // 65 alone is no profile setting
  record.SetInt(517, 31);
  Tables t;
  XELApplyProfileRecord(record, s, t.Hooks());
  EXPECT_EQ(s.GetCharsPerSecond(), 44);
  EXPECT_EQ(s.GetCharsPerSecondImage(), 77);
  EXPECT_EQ(s.GetImageUpScale(), 250);
  EXPECT_EQ(s.GetHQScale(), 1);
  EXPECT_EQ(s.GetTeleprompterMainMonitor(), 1);
  EXPECT_EQ(s.GetTeleprompterSecondMonitor(), 2);
  EXPECT_EQ(s.GetRightToLeft(), 1);
  EXPECT_EQ(s.GetColorCorrection(), 2);
  EXPECT_EQ(s.GetBrightness(), -10);
  EXPECT_EQ(s.GetContrast(), 0);
  EXPECT_DOUBLE_EQ(s.GetGamma(), 1.5);
  EXPECT_EQ(s.GetPropFontSize(), 31);
}

TEST(Profiles, CapturedSettingsApplyBackToTheSameValues) {
  XELOptions s;
  StartDefaults(s);
  s.SetPropFontSize(33);
  s.SetPropFontBold(1);
  s.SetCharsPerSecond(61);
  s.SetCharsPerSecondImage(12);
  s.SetTeleprompterMainMonitor(3);
  s.SetTeleprompterSecondMonitor(1);
  s.SetToolBarPercColor(0x123456);
  s.SetAlarmSoundContinuous(1);
  s.SetScrollAntialiasing(2);
  Tables t;
  t.reader[0][2] = 0x4041;
  XELOpt record;
  // Some ids bring others along: 257 takes 309 as its child, and 352 also stores 355, which is not
  // in this list. 300 packs the two monitors as 1 * 256 + 3.
  for (std::uint32_t id : {517u, 519u, 520u, 521u, 528u, 257u, 300u, 352u, 96u, 259u, 283u})
    XELCaptureProfileSetting(id, s, t.reader, t.library, record);
  EXPECT_EQ(record.GetInt(300, 0), 256 + 3);
  ASSERT_NE(record.Find(257), nullptr);
  EXPECT_EQ(record.Find(257)->GetInt(309, 0), 12);
  // 120 reader keys and 102 library keys make 222 children. The zeros matter because applying
  // starts from the defaults: a key the user removed would come back if its zero were left out.
  EXPECT_EQ(record.Find(283)->ChildCount(), 40 * 3 + 51 * 2) << "every key, zeros included";
  EXPECT_EQ(record.Find(96)->ChildCount(), 4);
  EXPECT_EQ(record.GetInt(355, 0), 0x123456);

  XELOptions other;
  StartDefaults(other);
  Tables u;
  XELApplyProfileRecord(record, other, u.Hooks());
  EXPECT_EQ(other.GetPropFontSize(), 33);
  EXPECT_EQ(other.GetPropFontBold(), 1);
  EXPECT_EQ(other.GetCharsPerSecondImage(), 12);
  EXPECT_EQ(other.GetTeleprompterMainMonitor(), 3);
  EXPECT_EQ(other.GetTeleprompterSecondMonitor(), 1);
  EXPECT_EQ(other.GetToolBarPercColor(), 0x123456);
  EXPECT_EQ(other.GetAlarmSoundContinuous(), 1);
  // Accepted because the fresh block has priority 1; under priority 0 the setter would refuse 259.
  EXPECT_EQ(other.GetScrollAntialiasing(), 2);
  EXPECT_EQ(u.reader, t.reader);

  // Under Speed priority a gated setting is captured as the block shows it.
  s.SetQualityPriority(0);
  XELOpt speed;
  XELCaptureProfileSetting(259, s, t.reader, t.library, speed);
  // The block still stores 2 but shows 0 under this priority. The fallback of -1 tells a captured
  // 0 from a setting that was not captured.
  EXPECT_EQ(speed.GetInt(259, -1), 0);
}

TEST(Profiles, FactoryResetLeavesSpeechColourisingTouchAndBatteryAlone) {
  XELOptions s;
  StartDefaults(s);
  const std::string factory = Snapshot(s);
  // The first three changes, the go-to mode and both tables have to go back; the five settings
  // from the speech engine to the skipped frames have to stay.
  s.SetQualityPriority(0);
  s.SetPropFontSize(40);
  s.SetLinesPerSecond(7);
  s.SetSAPIEngine(XELWideString(u"SAPI5 - voice"));
  s.SetColorizing(1);
  s.SetTouchPanel(1);
  s.SetBatteryLevel(30);
  s.SetSkipScrollFrames(1);
  s.PageNumberMode = 2;
  Tables t;
  t.reader[6][0] = 0;
  t.library[2][0] = 0;
  int applied = 0;
  XELResetFactorySettings(s, t.reader, t.library, [&] { ++applied; });
  EXPECT_EQ(s.GetPropFontSize(), 26);
  EXPECT_EQ(s.GetLinesPerSecond(), 50);
  EXPECT_EQ(s.GetQualityPriority(), 1);
  EXPECT_EQ(std::u16string(s.GetSAPIEngine().View()), u"SAPI5 - voice");
  EXPECT_EQ(s.GetColorizing(), 1);
  EXPECT_EQ(s.GetTouchPanel(), 1);
  EXPECT_EQ(s.GetBatteryLevel(), 30);
  EXPECT_EQ(s.GetSkipScrollFrames(), 1);
  EXPECT_EQ(s.PageNumberMode, 0);
  EXPECT_EQ(s.TotalPages, 100);
  EXPECT_EQ(t.reader, ReaderShortCutsDefault);
  EXPECT_EQ(t.library, LibraryShortCutsDefault);
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(s.Applying, 0);
  // With the kept settings put back, everything is the factory's.
  s.SetSAPIEngine(XELWideString());
  s.SetColorizing(0);
  s.SetTouchPanel(0);
  s.SetBatteryLevel(10);
  s.SetSkipScrollFrames(0);
  // Comparing the whole snapshot also covers settings that have no check of their own above.
  EXPECT_EQ(Snapshot(s), factory);
}

TEST(Profiles, NamesAreTrimmedByteUniqueAndListedIgnoringCase) {
  EXPECT_EQ(XELTrimProfileName("  night \t"), "night");
  EXPECT_EQ(XELTrimProfileName("   "), "");
  XELOpt store;
  XELOpt* beta = store.AddChild();
  beta->SetAnsiValue("beta");
  XELOpt* alpha = store.AddChild();
  alpha->SetAnsiValue("Alpha");
  XELOpt* Beta = store.AddChild();
  Beta->SetAnsiValue("Beta");
  // Without case "beta" and "Beta" are equal, and here the one with the lower id comes first. The
  // lookups below compare bytes, so "BETA" finds neither and is still free as a name.
  EXPECT_EQ(XELProfileListNames(store), (std::vector<std::string>{"Alpha", "beta", "Beta"}));
  EXPECT_EQ(XELFindProfile(store, "Beta"), Beta);
  EXPECT_EQ(XELFindProfile(store, "beta"), beta);
  EXPECT_EQ(XELFindProfile(store, "BETA"), nullptr);
  EXPECT_TRUE(XELProfileNameTaken(store, "Beta", nullptr));
  EXPECT_FALSE(XELProfileNameTaken(store, "Beta", Beta)) << "its own name while modified";
  EXPECT_FALSE(XELProfileNameTaken(store, "BETA", nullptr));
  // The lowest free id is reused.
  const std::uint32_t freed = alpha->Id();
  delete alpha;
  EXPECT_EQ(store.AddChild()->Id(), freed);
}

TEST(Profiles, AKeyAppliesTheFirstProfileByIdThatHoldsIt) {
  XELOpt store;
  // Created first but with the highest id, so a search in order of creation would wrongly return
  // this one. The key may sit under different ids, here 133, 130 and 129.
  XELOpt* a = store.FindOrAdd(3);
  a->SetInt(133, 0x4079);
  XELOpt* b = store.FindOrAdd(1);
  b->SetInt(130, 0x4079);
  XELOpt* c = store.FindOrAdd(2);
  c->SetInt(129, 0x10000 + 0x0078);  // only the low 16 bits count
  EXPECT_EQ(XELProfileByShortCut(store, 0x4079), b);
  EXPECT_EQ(XELProfileByShortCut(store, 0x0078), c);
  // 0 stands for no key, so it must not match a profile.
  EXPECT_EQ(XELProfileByShortCut(store, 0), nullptr);
  EXPECT_EQ(XELProfileByShortCut(store, 0x0041), nullptr);
}
