// The engine side of applying display settings to the reading view: the side
// bars of the surface, the skins (loaded from their zip archives once per
// name), the text settings copied into the layout engine, the colouring
// patterns of the active dictionaries and which super-scroll and
// anti-flicker choices the surfaces allow.
#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "XELWideString.h"
#include "XEL_OptIni.h"

class XELColorize;
class XELOptions;
class XELRenderParag;

// Widths of the reading surface's side bars, in pixels.
struct XELSideBarWidths {
  std::int32_t cursorBar = 0;
  std::int32_t positionBar = 0;
  std::int32_t touchPanel = 0;
  std::int32_t total = 0;
};
// Recomputed from nothing on every run, so a bar switched off goes away.
XELSideBarWidths XELSideBars(const XELOptions& settings);

// A skin archive without a usable "CONFIG.INI": the program's integer
// exception 1.
class XELSkinError : public std::runtime_error {
 public:
  explicit XELSkinError(int line) : std::runtime_error("Unit1"), FLine(line) {}
  static const char* Unit() { return "Unit1"; }
  int Code() const { return 1; }
  int Line() const { return FLine; }

 private:
  int FLine;
};

// One skin (the book skin or the scroll skin): the name whose archive is
// loaded and the description read from its "CONFIG.INI".
class XELSkinSlot {
 public:
  // Loads the skin named `name` from folder + name + ".zip" when the name
  // differs, ignoring case, from the loaded one; true when it did anything
  // (the re-scale mark is then set). The name is remembered before the
  // archive is read, so a bad archive is not tried again. An empty name or
  // a missing file drops the skin. An archive without a non-empty
  // "CONFIG.INI" throws XELSkinError. A description the parser refuses (a
  // skin is a shared file: nesting beyond the parser's depth, say) is
  // reported through `showError` as the skin's error picture, with an empty
  // description, and nothing is thrown. Otherwise `loadPictures` gets the
  // archive's path to read the skin's pictures.
  bool Load(const XELWideString& folder, const XELWideString& name, const XELWideString& tempFolder,
            const std::function<void(const XELWideString& path)>& loadPictures,
            const std::function<void(const std::string& message)>& showError = {});
  // True when `name` is not the loaded skin's name, ignoring case.
  bool Differs(const XELWideString& name) const;

  XELWideString loadedName;
  bool rescale = false;
  bool present = false;
  XELOptIni description;
};

// The text settings of the current view into the engine.
void XELApplyTextSettings(XELRenderParag& engine, const XELOptions& settings);
// Pages of layout kept around the window, by the cache-size choice.
std::int32_t XELCachePages(std::int32_t choice);
// The engine's colouring patterns anew: with colourising on, the switched-on
// entries with a valid pattern that has at least one group, of the active
// dictionaries in order number.
void XELRebuildPatterns(XELRenderParag& engine, XELColorize& dictionaries, bool colourising);

// Which super-scroll (1-3) and anti-flicker (0-4) choices are possible with
// `surfaces` DirectDraw surfaces and oversampling factor f.
struct XELOptionButtons {
  bool superScroll[4] = {true, false, false, false};
  bool antiFlicker[5] = {true, false, false, false, false};
};
XELOptionButtons XELAllowedChoices(std::uint8_t readingMode, std::int32_t surfaces, std::int32_t f);
