// Book and scroll skins of the main window: loading a skin's description
// and picture, its fonts, and the error picture that stands in for a skin
// whose description is broken (never a dialog: the picture is the message).
#include "TQV_Main.h"

namespace {

// No skin of that kind: state 0 and an empty picture.
void DropSkin(std::int32_t& state, vcl::TBitmap& picture) {
  state = kSkinNone;
  picture.SetPixelFormat(vcl::pf24bit);
  picture.SetSize(0, 0);
}

}  // namespace

void TQV_Main::ShowSkinError(XELSkinKind kind, const std::string& message) {
  const bool book = kind == XELSkinKind::Book;
  (book ? BookSkinState : ScrollSkinState) = kSkinError;
  XELDrawSkinError(book ? BookSkinPicture : ScrollSkinPicture, (book ? BookSkin : ScrollSkin).loadedName, message);
}

void TQV_Main::LoadBookSkin(const XELWideString& path) {
  XELLoadBookSkin(BookSkin.description, path, {BookSkinPicture, BookSkinState, ApplyBookSkinFonts}, Engine.Skin,
                  Options, [this](const std::string& m) { ShowSkinError(XELSkinKind::Book, m); });
}

void TQV_Main::LoadScrollSkin(const XELWideString& path) {
  // Margins are given in picture units and stored in pixels of the text
  // area as it is laid out now.
  XELLoadScrollSkin(
      ScrollSkin.description, path, {ScrollSkinPicture, ScrollSkinState, ApplyScrollSkinFonts}, Options, TextWidth,
      [this](const std::string& m) { ShowSkinError(XELSkinKind::Scroll, m); },
      [this](const XELOptIni& section, bool proportional) { LoadScrollSkinFont(section, proportional); });
}

void TQV_Main::LoadScrollSkinFont(const XELOptIni& section, bool proportional) {
  const std::string m =
      XELApplySkinFont(Options, section, proportional ? XELSkinFont::Proportional : XELSkinFont::FixedWidth);
  if (!m.empty()) ShowSkinError(XELSkinKind::Scroll, m);
}

std::function<void(const XELWideString&)> TQV_Main::SkinLoader(XELSkinKind kind) {
  const bool book = kind == XELSkinKind::Book;
  if ((book ? BookSkin : ScrollSkin).Differs(book ? Options.GetBookSkin() : Options.GetScrollSkin())) {
    DropSkin(book ? BookSkinState : ScrollSkinState, book ? BookSkinPicture : ScrollSkinPicture);
    // The columns of the skin that goes are not the new one's.
    if (book) XELClearSkinGeometry(Engine.Skin);
  }
  // Whatever a loader throws leaves the kind without a skin, silently.
  return [this, kind](const XELWideString& path) {
    const bool isBook = kind == XELSkinKind::Book;
    try {
      if (isBook)
        LoadBookSkin(path);
      else
        LoadScrollSkin(path);
    } catch (...) {
      DropSkin(isBook ? BookSkinState : ScrollSkinState, isBook ? BookSkinPicture : ScrollSkinPicture);
    }
  };
}
