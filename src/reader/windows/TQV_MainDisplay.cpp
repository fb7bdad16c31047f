// Applying the display settings to the reading view.
#include <QComboBox>
#include <QWidget>
#include <algorithm>

#include "TQV_Main.h"
#include "TXELScroll.h"

vcl::TFont TQV_Main::CreateTextFont(std::int32_t textType) const {
  if (textType < 0) textType = Options.GetBookMode() != 0 ? 2 : Options.GetScrollFontWidth() == 1 ? 0 : 1;
  vcl::TFont font;
  font.Height = 0;
  auto style = [](bool bold, bool italic, bool underline, bool strikeOut) {
    return static_cast<vcl::TFontStyles>((bold ? vcl::fsBold : 0) | (italic ? vcl::fsItalic : 0) |
                                         (underline ? vcl::fsUnderline : 0) | (strikeOut ? vcl::fsStrikeOut : 0));
  };
  if (textType == 0) {
    font.Name = QString::fromStdString(Options.GetPropFontName());
    font.Size = Options.GetPropFontSize();
    font.Color = Options.GetPropFontColor();
    font.Style = style(Options.GetPropFontBold(), Options.GetPropFontItalic(), Options.GetPropFontUnderline(),
                       Options.GetPropFontStrikeOut());
  } else if (textType == 1) {
    font.Name = QString::fromStdString(Options.GetFixFontName());
    font.Size = Options.GetFixFontSize();
    font.Color = Options.GetFixFontColor();
    font.Style = style(Options.GetFixFontBold(), Options.GetFixFontItalic(), Options.GetFixFontUnderline(),
                       Options.GetFixFontStrikeOut());
  } else {
    font.Name = QString::fromStdString(Options.GetBookFontName());
    font.Size = Options.GetBookFontSize();
    font.Color = Options.GetBookFontColor();
    font.Style = style(Options.GetBookFontBold(), Options.GetBookFontItalic(), Options.GetBookFontUnderline(),
                       Options.GetBookFontStrikeOut());
  }
  // A block never given a size still gets a readable font.
  if (font.Size <= 0) font.Size = 12;
  if (font.Name.isEmpty()) font.Name = QStringLiteral("Arial");
  return font;
}

void TQV_Main::ApplyDisplaySettings(bool) {
  // Nested runs keep the outer run's flag.
  bool wasApplying = SettingsApplying;
  SettingsApplying = true;
  struct Restore {
    bool& flag;
    bool value;
    ~Restore() { flag = value; }
  } restore{SettingsApplying, wasApplying};

  SideBars = XELSideBars(Options);
  // The pictures of a skin are read by the skin pages' loaders. An archive
  // without a description is no skin at all: it is dropped without a
  // message, its name stays remembered so that it is not read again, and
  // the rest of the settings still reach the view (a run that ended here
  // would leave the text laid out with the old settings, or fail the
  // opening of a book over a skin). A description the parser refuses shows
  // the error picture; any other failure of reading the archive is no skin.
  auto loadSkin = [this](XELSkinSlot& slot, const XELWideString& folder, const XELWideString& name, XELSkinKind kind) {
    try {
      slot.Load(folder, name, TempFolder, SkinLoader(kind),
                [this, kind](const std::string& message) { ShowSkinError(kind, message); });
    } catch (const std::exception&) {
      slot.present = false;
    }
  };
  loadSkin(BookSkin, BookSkinFolder, Options.GetBookSkin(), XELSkinKind::Book);
  if (!BookSkin.present) Engine.Skin.Clear();
  loadSkin(ScrollSkin, ScrollSkinFolder, Options.GetScrollSkin(), XELSkinKind::Scroll);
  // A skin loaded anew needs its background made again.
  if (BookSkin.rescale) BookBackgroundDirty = true;
  // The plain page without a skin follows its colour setting.
  if (BookSkinState == kSkinNone && Options.GetBookSkin().IsEmpty()) BookBackgroundDirty = true;
  if (ScrollSkin.rescale) View.ScrollSkinRescale = true;
  PrepareSkinImagesIfNeeded();
  View.ColorCorrectionScope = Options.GetColorCorrection();
  // The scroll view marks a selection in the "selected background" of the
  // font it shows (book mode takes the book font's when it composes a frame).
  View.SelectionColor = static_cast<vcl::TColor>(Options.GetScrollFontWidth() == 1 ? Options.GetPropBackColorSelected()
                                                                                   : Options.GetFixBackColorSelected());

  // DirectDraw surfaces serve only the two "Direct X" techniques of the
  // scroll view; book view releases them.
  const std::uint8_t technique = Options.GetScrollMode();
  if (!Options.GetBookMode() && (technique == 2 || technique == 3)) {
    if (Engine.DirectDrawLevel == 0) {
      DirectDrawSurfaces = DirectDraw.Create(4);
      if (DirectDraw.Primary) DirectDraw.Primary->OnChanged = [this](const QRect& r) { ShowPrimaryChange(r); };
    }
    for (bool& valid : Engine.SurfaceValid) valid = false;
    View.RingOffset = 0;
    Engine.DirectDrawLevel = technique - 1;
  } else if (Engine.DirectDrawLevel >= 1) {
    View.RingOffset = 0;
    Engine.DirectDrawLevel = 0;
    DirectDraw.ReleaseAll();
    DirectDrawSurfaces = 0;
  }
  View.ScrollTechnique = technique;

  XELApplyTextSettings(Engine, Options);
  XELRebuildPatterns(Engine, ColorDictionaries, Options.GetColorizing() != 0);
  HighQualityScale = Options.GetHQScale() != 0;
  if (Scroll != nullptr) {
    // The second page mode takes the right button; the speed action shows
    // a cross over the text.
    Scroll->PopupMenu = Options.GetMouseClickAction() == 3 ? nullptr : PopupMenu1;
    if (Options.GetMouseClickAction() == 4)
      Scroll->setCursor(Qt::CrossCursor);
    else
      Scroll->unsetCursor();
  }
  // Teleprompter: a picture on a second monitor cannot use the DirectDraw
  // shift of the main one (the surfaces stay made).
  TeleMainMode = View.MainMonitor = Options.GetTeleprompterMainMonitor();
  TeleSecondMode = View.SecondMonitor = Options.GetTeleprompterSecondMonitor();
  if (TeleSecondMode == 1 || TeleSecondMode == 2) {
    Engine.DirectDrawLevel = 0;
    View.RingOffset = 0;
  }
  Engine.RightToLeft = Options.GetRightToLeft() != 0;

  // Choices the surfaces no longer allow fall back to none.
  AllowedChoices = XELAllowedChoices(Options.GetReadingMode(), DirectDrawSurfaces, Engine.Oversampling);
  std::uint8_t antiFlicker = Options.GetAntiFlicker();
  if (antiFlicker >= 1 && antiFlicker <= 4 && !AllowedChoices.antiFlicker[antiFlicker]) RadioButtonAntiFlicker0Click();
  std::uint8_t superScroll = Options.GetSuperScroll();
  if (superScroll >= 1 && superScroll <= 3 && !AllowedChoices.superScroll[superScroll]) Options.SetSuperScroll(0);

  // The reading font at the oversampled size; with styles off, the font's
  // own weight and slant become the default style of every word.
  const std::int32_t f = Engine.Oversampling;
  vcl::TFont font = CreateTextFont(-1);
  font.Size *= f;
  font.Antialiased = false;
  Engine.DefaultStyle = 0;
  if (Engine.DisableStyles)
    Engine.DefaultStyle = static_cast<std::uint8_t>(((font.Style & vcl::fsBold) != 0 ? 1 : 0) |
                                                    ((font.Style & vcl::fsItalic) != 0 ? 2 : 0));
  TextBitmap.Canvas().Font = font;
  TextMeasure.Reset();
  Engine.Measure = &TextMeasure;

  if (Engine.BookMode) {
    Engine.ParagraphInterval = Options.GetBookParagInterval();
    Engine.MarginSetting = 0;
    Engine.LineInterval = Options.GetBookInterval() - 8;
    Engine.Kerning = Options.GetBookKerning();
    TextBitmap.Canvas().Brush.Color = Options.GetBookBackColorSelected();
    Engine.HeaderColor = Options.GetBookFontColorHeader();
    Engine.FirstLetterColor = Options.GetBookFontColorFirstLetter();
    MainPanelColor = 0x404020;
  } else if (Engine.Proportional) {
    Engine.ParagraphInterval = Options.GetPropParagInterval();
    Engine.MarginSetting = Options.GetPropMargins();
    Engine.LineInterval = Options.GetPropInterval() - 8;
    Engine.Kerning = Options.GetPropKerning();
    TextBitmap.Canvas().Brush.Color = Options.GetPropBackColor();
    Engine.HeaderColor = Options.GetPropFontColorHeader();
    Engine.FirstLetterColor = Options.GetPropFontColorFirstLetter();
    MainPanelColor = Options.GetPropBackColor();
  } else {
    Engine.ParagraphInterval = 0;
    Engine.MarginSetting = Options.GetFixMargins();
    Engine.LineInterval = Options.GetFixInterval() - 8;
    Engine.Kerning = Options.GetFixKerning();
    TextBitmap.Canvas().Brush.Color = Options.GetFixBackColor();
    Engine.HeaderColor = Options.GetFixFontColorHeader();
    Engine.FirstLetterColor = Options.GetFixFontColorFirstLetter();
    MainPanelColor = Options.GetFixBackColor();
  }

  std::uint8_t autoScroll = Options.GetAutoScroll();
  if (autoScroll != 0) Options.SetAutoScroll(0);
  LayoutReadingSurface(0);
  Engine.Relayout();

  QSize a = TextBitmap.Canvas().TextExtent(u"A");
  SpeedMeasureFactor = a.width() >= 1 && a.height() >= 1
                           ? static_cast<double>(f) * f / (static_cast<double>(a.width()) * a.height())
                           : 1.0;
  ReferenceHeight = a.height();

  SettingsApplying = wasApplying;
  // The next paint makes the scroller's background layers anew.
  Engine.PendingBackground = 1;
  InvalidateView();
  if (autoScroll != 0) Options.SetAutoScroll(autoScroll);
}

void TQV_Main::RadioButtonAntiFlicker0Click() {
  // Filling the options page checks the button without choosing it.
  if (Options.ControlsUpdating != 0) return;
  Options.SetAntiFlicker(0);
}
