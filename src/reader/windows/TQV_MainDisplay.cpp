// Applying the display settings to the reading view.
#include "TQV_Main.h"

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
  // The pictures of a skin are read by the skin pages' loaders; a skin
  // whose description is missing stops the run here (the flush's caller
  // reports it), with its name remembered so that it is not tried again.
  BookSkin.Load(BookSkinFolder, Options.GetBookSkin(), TempFolder, {});
  if (!BookSkin.present) Engine.Skin.Clear();
  ScrollSkin.Load(ScrollSkinFolder, Options.GetScrollSkin(), TempFolder, {});

  XELApplyTextSettings(Engine, Options);
  XELRebuildPatterns(Engine, ColorDictionaries, Options.GetColorizing() != 0);
  Engine.RightToLeft = Options.GetRightToLeft() != 0;

  // Choices the surfaces no longer allow fall back to none.
  AllowedChoices = XELAllowedChoices(Options.GetReadingMode(), DirectDrawSurfaces, Engine.Oversampling);
  std::uint8_t antiFlicker = Options.GetAntiFlicker();
  if (antiFlicker >= 1 && antiFlicker <= 4 && !AllowedChoices.antiFlicker[antiFlicker]) Options.SetAntiFlicker(0);
  std::uint8_t superScroll = Options.GetSuperScroll();
  if (superScroll >= 1 && superScroll <= 3 && !AllowedChoices.superScroll[superScroll]) Options.SetSuperScroll(0);

  std::uint8_t autoScroll = Options.GetAutoScroll();
  if (autoScroll != 0) Options.SetAutoScroll(0);
  if (Engine.Measure != nullptr) Engine.Relayout();

  SettingsApplying = wasApplying;
  InvalidateView();
  if (autoScroll != 0) Options.SetAutoScroll(autoScroll);
}
