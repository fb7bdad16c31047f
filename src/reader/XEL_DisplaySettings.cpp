/*
 * Turns stored options into what the reading view and its layout engine work with. Side bar widths
 * and allowed choices are computed afresh and returned, while text settings and colouring patterns
 * are written into the engine the caller passes in. Only a skin slot keeps state from one call to
 * the next: its remembered name decides whether an archive is opened at all. XELApplyTextSettings
 * does not touch the patterns, so a change of colouring also needs XELRebuildPatterns.
 */
#include "XEL_DisplaySettings.h"

#include <algorithm>

#include "XELChars.h"
#include "XEL_ColorDict.h"
#include "XEL_ColorPattern.h"
#include "XEL_FilesSystem.h"
#include "XEL_RenderParag.h"
#include "XEL_Settings.h"
#include "XEL_Skin.h"
#include "XEL_ZIP.h"

namespace {

// Mode 6 satisfies this test and IsWaveMode as well, so the two are not alternatives.
bool IsPageMode(std::uint8_t mode) {
  return mode == 1 || mode == 5 || mode == 6;
}
bool IsWaveMode(std::uint8_t mode) {
  return mode == 2 || mode == 6;
}

}  // namespace

XELSideBarWidths XELSideBars(const XELOptions& o) {
  XELSideBarWidths w;
  // The cursor bar needs both its option and a page mode; the other two bars depend on their own
  // switch alone. A bar that is off keeps width 0, so the total needs no further test: 20 + 0 + 48
  // gives 68.
  if (IsPageMode(o.GetReadingMode()) && o.GetCursorPageEnabled() != 0) w.cursorBar = o.GetCursorPageWidth();
  if (o.GetCursorPosEnabled() != 0) w.positionBar = o.GetCursorPosWidth();
  if (o.GetTouchPanel() != 0) w.touchPanel = o.GetTouchButtonSize();
  w.total = w.cursorBar + w.positionBar + w.touchPanel;
  return w;
}

bool XELSkinSlot::Differs(const XELWideString& name) const {
  const std::u16string_view now = name.View(), had = loadedName.View();
  return XELCompareNoCase(now.data(), static_cast<std::int32_t>(now.size()), had.data(),
                          static_cast<std::int32_t>(had.size())) != 0;
}

bool XELSkinSlot::Load(const XELWideString& folder, const XELWideString& name, const XELWideString& tempFolder,
                       const std::function<void(const XELWideString& path)>& loadPictures,
                       const std::function<void(const std::string& message)>& showError) {
  // A fresh slot has an empty name, so loading an empty name into it does nothing and returns
  // false.
  if (!Differs(name)) return false;
  std::u16string_view now = name.View();
  loadedName = name;
  // Set for a dropped skin too, and not cleared in this method.
  rescale = true;
  present = false;
  XELWideString path(std::u16string(folder.View()) + std::u16string(now) + u".zip");
  // Dropping a skin is a change like loading one, hence true with present left false.
  if (name.IsEmpty() || !XELFileExists(path)) {
    description.ClearChildren();
    return true;
  }
  XELZIP zip;
  bool found = false;
  bool broken = false;
  if (zip.Open(path, tempFolder)) {
    std::int64_t size = 0;
    // An empty entry name marks the end of the archive. Each pass must either extract the entry or
    // skip it before asking for the next.
    for (XELWideString entry = zip.GetEntry(size); !entry.IsEmpty(); entry = zip.GetEntry(size)) {
      std::u16string_view e = entry.View();
      if (XELCompareNoCase(e.data(), static_cast<std::int32_t>(e.size()), u"CONFIG.INI", 10) == 0) {
        XELMem data;
        // The size is tested before extraction, so an oversized member is never unpacked into
        // memory. It then counts as not found and ends in the exception below.
        if (size <= kSkinMaxDescriptionMember && zip.ExtractToMemory(data)) {
          description.ClearChildren();
          if (data.Size() > 0) {
            try {
              XELOptIni::LoadFromMemory(description, data.Data(), data.Size());
            } catch (const std::exception&) {
              description.ClearChildren();
              broken = true;
            }
            // Set even when parsing failed: found means the member had content, and broken alone
            // tells whether it was readable.
            found = true;
          }
        }
        // The first matching entry decides; a later one of the same name is not looked at.
        break;
      }
      zip.SkipEntry();
    }
    zip.Close();
  }
  if (!found) {
    // The throw skips the clean-up at the end of the method, so the entries are cleared here
    // first.
    zip.ClearEntries();
    throw XELSkinError(__LINE__);
  }
  present = true;
  if (broken) {
    // The picture stands in for the skin: the user sees which skin it is
    // and can choose another (a throw here would end every start while
    // the skin stays chosen).
    zip.ClearEntries();
    if (showError) showError(std::string(kSkinBrokenDescription));
    return true;
  }
  if (loadPictures) loadPictures(path);
  zip.ClearEntries();
  return true;
}

// Out-of-range choices are pulled to the nearest end: -3 gives 1 page, 4 gives 6, and 20 becomes
// index 11 and gives 64.
std::int32_t XELCachePages(std::int32_t choice) {
  static constexpr std::int32_t kPages[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64};
  return kPages[std::clamp(choice, 0, static_cast<std::int32_t>(std::size(kPages)) - 1)];
}

void XELApplyTextSettings(XELRenderParag& e, const XELOptions& o) {
  // The stored hyphenation and spaces values mean what their option pages
  // say (1 "Remove", 1 "Reformat"), which is what the engine's flags mean.
  if (o.GetBookMode() != 0) {
    e.BookMode = true;
    // Text format 0 is the reformatting choice, so this flag is the inverse of the stored number,
    // unlike the hyphenation and spaces flags.
    e.ReformatText = o.GetBookTextFormat() == 0;
    e.Proportional = o.GetBookFontWidth() == 1;
    e.RemoveHyphenation = o.GetBookHyphenation() != 0;
    e.ReformatSpaces = o.GetBookSpaces() != 0;
    // The option counts from 0 and the engine's factor from 1: a stored 3 means factor 4.
    e.Oversampling = o.GetBookAntialiasing() + 1;
    e.FirstLineIndent = o.GetBookFirstLineIndent();
    e.Alignment = o.GetBookAlignment();
  } else {
    e.BookMode = false;
    e.ReformatText = o.GetScrollTextFormat() == 0;
    e.Proportional = o.GetScrollFontWidth() == 1;
    e.RemoveHyphenation = o.GetScrollHyphenation() != 0;
    e.ReformatSpaces = o.GetScrollSpaces() != 0;
    e.Oversampling = o.GetScrollAntialiasing() + 1;
    // Reads the Proportional flag set a few lines above, so that assignment has to come first.
    e.FirstLineIndent = e.Proportional ? o.GetPropFirstLineIndent() : o.GetFixFirstLineIndent();
    e.Alignment = o.GetScrollAlignment();
    // Written for the scroll view only; in book mode the engine keeps the values it had.
    e.SuperScroll = o.GetSuperScroll();
    e.AntiFlicker = o.GetAntiFlicker();
  }
  e.ReadingMode = o.GetReadingMode();
  e.TextCrop = o.GetTextCrop() != 0;
  e.DisableStyles = o.GetDisableStyles() != 0;
  e.QualityPriority = o.GetQualityPriority() != 0;
  e.CachePages = XELCachePages(o.GetCacheSize());
  e.PictureEnlarge = o.GetImageUpScale();
  e.Colourising = o.GetColorizing() != 0;
}

// The emptying loop relies on a deleted mark taking itself out of the list, which moves
// Patterns.last. With colourising off the list simply stays empty.
void XELRebuildPatterns(XELRenderParag& engine, XELColorize& dictionaries, bool colourising) {
  while (engine.Patterns.last != nullptr) delete engine.Patterns.last;
  if (!colourising) return;
  std::int32_t highest = -1;
  for (XELColorizeDict* d = dictionaries.first; d != nullptr; d = d->next) highest = std::max(highest, d->Order);
  XELRegExpColor checker;
  // One pass per order number present, not per number up to the highest:
  // the same order with no loop as long as a stray large number.
  std::vector<XELColorizeDict*> active;
  // A negative order number leaves a dictionary out.
  for (XELColorizeDict* d = dictionaries.first; d != nullptr; d = d->next)
    if (d->Order >= 0 && d->Order <= highest) active.push_back(d);
  // Stability keeps dictionaries with equal numbers in list order: orders 3, -1, 1, 3 give the 1,
  // then the first 3, then the second.
  std::stable_sort(active.begin(), active.end(),
                   [](const XELColorizeDict* a, const XELColorizeDict* b) { return a->Order < b->Order; });
  for (XELColorizeDict* d : active)
    for (XELColorizeItem* item = d->first; item != nullptr; item = item->next) {
      // CheckPattern returns 0 for a mask that can be used; others are passed over silently.
      if (!item->IsOn() || checker.CheckPattern(item->Mask) != 0) continue;
      XELRenderTextMark& mark = engine.Patterns.Append();
      mark.Engine = &engine;
      mark.Pattern = item->Mask;
    }
}

XELOptionButtons XELAllowedChoices(std::uint8_t readingMode, std::int32_t n, std::int32_t f) {
  XELOptionButtons b;
  // In these modes super-scroll keeps only choice 0 and anti-flicker has no choice left, not even
  // 0.
  if (IsWaveMode(readingMode)) {
    b.antiFlicker[0] = false;
    return b;
  }
  // With n = 3 and f = 4, super-scroll allows 0 and 1 while anti-flicker allows 0 to 4. With n = 3
  // and f = 3, super-scroll allows 0 and 2, and anti-flicker 0 to 3.
  b.superScroll[1] = n >= 2 && (f == 2 || f == 4);
  b.superScroll[2] = n >= 3 && f == 3;
  b.superScroll[3] = n >= 4 && f == 4;
  b.antiFlicker[1] = b.antiFlicker[2] = n >= 2 && f >= 2;
  b.antiFlicker[3] = n >= 2 && f >= 3;
  b.antiFlicker[4] = n >= 2 && f == 4;
  return b;
}
