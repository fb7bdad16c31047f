#include "XEL_Settings.h"

#define XEL_OPTIONS_DEFINE_PLAIN(type, name, notify)      \
  void XELOptions::Set##name(XELOptionsArg<type> value) { \
    name##_ = value;                                      \
    Notify(XELOptionsNotify::notify);                     \
  }
XEL_OPTIONS_PLAIN_FIELDS(XEL_OPTIONS_DEFINE_PLAIN)
#undef XEL_OPTIONS_DEFINE_PLAIN

// Under Speed a gated setter does nothing at all, so the stored (Quality)
// value comes back unchanged when the priority returns to Quality.
#define XEL_OPTIONS_DEFINE_GATED(name, notify, cheap) \
  std::uint8_t XELOptions::Get##name() const {        \
    return Ungated() ? name##_ : cheap;               \
  }                                                   \
  void XELOptions::Set##name(std::uint8_t value) {    \
    if (!Ungated()) return;                           \
    name##_ = value;                                  \
    Notify(XELOptionsNotify::notify);                 \
  }
XEL_OPTIONS_GATED_FIELDS(XEL_OPTIONS_DEFINE_GATED)
#undef XEL_OPTIONS_DEFINE_GATED

namespace {
constexpr std::uint8_t kReadingModeScroll = 0;
constexpr std::uint8_t kReadingModeSpeech = 3;
}  // namespace

std::uint8_t XELOptions::GetReadingMode() const {
  // Speaking is what the user asked for, not a costly display effect.
  if (Ungated() || ReadingMode_ == kReadingModeSpeech) return ReadingMode_;
  return kReadingModeScroll;
}

void XELOptions::SetReadingMode(std::uint8_t value) {
  if (!Ungated()) return;
  ReadingMode_ = value;
  Notify(XELOptionsNotify::Relayout);
}

void XELOptions::SetSkin(XELWideString& field, const XELWideString& value, XELOptionsNotify what) {
  // Choosing the skin already shown must not reload its pictures. Names
  // compare unit by unit: a change of letter case is a change.
  if (field == value) return;
  field = value;
  Notify(what);
}

void XELOptions::SetBookSkin(const XELWideString& value) {
  SetSkin(BookSkin_, value, XELOptionsNotify::BookLayout);
}

void XELOptions::SetScrollSkin(const XELWideString& value) {
  SetSkin(ScrollSkin_, value, XELOptionsNotify::PropLayout);
}

void XELOptions::SetAutoScroll(std::uint8_t value) {
  AutoScroll_ = value;
  NotifyGeneral();
  if (OnAutoScrollChange) OnAutoScrollChange(value != 0);
}

std::int64_t XELOptions::GetDiskCacheBytes() const {
  constexpr std::int64_t kMin = std::int64_t{1} << 20;
  constexpr std::int64_t kMax = std::int64_t{1} << 30;
  // Steps outside 0..10 would shift by a negative or oversized count; they
  // are taken at the nearest end of the range instead.
  if (DiskCache_ <= 0) return kMin;
  if (DiskCache_ >= 10) return kMax;
  return kMin << DiskCache_;
}

void XELOptions::Notify(XELOptionsNotify what) {
  switch (what) {
    case XELOptionsNotify::General:
      NotifyGeneral();
      break;
    case XELOptionsNotify::ColorCorrection:
      NotifyColorCorrection();
      break;
    case XELOptionsNotify::PropLayout:
      NotifyPropLayout();
      break;
    case XELOptionsNotify::FixLayout:
      NotifyFixLayout();
      break;
    case XELOptionsNotify::BookLayout:
      NotifyBookLayout();
      break;
    case XELOptionsNotify::Relayout:
      NotifyRelayout();
      break;
    case XELOptionsNotify::Speed:
      NotifyGeneral();
      NotifySpeedChanged();
      break;
    case XELOptionsNotify::Antialiasing:
      // Both font kinds keep word images drawn at the old oversampling.
      Raise(XELOptionsFlag::PropLayout);
      Raise(XELOptionsFlag::FixLayout);
      NotifyRelayout();
      break;
  }
}

void XELOptions::NotifyGeneral() {
  Raise(XELOptionsFlag::General);
  FlushChanges();
}

void XELOptions::NotifyColorCorrection() {
  Raise(XELOptionsFlag::ColorCorrection);
  Raise(XELOptionsFlag::General);
  FlushChanges();
}

// A font change re-lays the book out only when that font is the one the
// current view lays out with; otherwise only its word images are stale.
void XELOptions::NotifyFontLayout(XELOptionsFlag font, bool viewUsesIt) {
  Raise(font);
  if (viewUsesIt) {
    Raise(XELOptionsFlag::Relayout);
    Raise(XELOptionsFlag::General);
  }
  FlushChanges();
}

void XELOptions::NotifyPropLayout() {
  NotifyFontLayout(XELOptionsFlag::PropLayout, BookMode_ == 0 && ScrollFontWidth_ == 1);
}

void XELOptions::NotifyFixLayout() {
  NotifyFontLayout(XELOptionsFlag::FixLayout, BookMode_ == 0 && ScrollFontWidth_ == 0);
}

void XELOptions::NotifyBookLayout() {
  NotifyFontLayout(XELOptionsFlag::BookLayout, BookMode_ == 1);
}

void XELOptions::NotifyRelayout() {
  Raise(XELOptionsFlag::Relayout);
  Raise(XELOptionsFlag::General);
  FlushChanges();
}

void XELOptions::NotifySpeedChanged() {
  if (OnSpeedChange) OnSpeedChange();
}

void XELOptions::NotifyAll() {
  dirty_.fill(1);
  FlushChanges();
}

void XELOptions::NotifyAllButRelayout() {
  // Raises no relayout of its own, but one already raised under the update
  // lock stays for the flush that follows.
  auto& relayout = dirty_[static_cast<std::size_t>(XELOptionsFlag::Relayout)];
  const auto pending = relayout;
  dirty_.fill(1);
  relayout = pending;
  FlushChanges();
}

void XELOptions::FlushChanges() {
  if (UpdateLock != 0) return;
  // The general refresh first, then the font layouts, the full relayout and
  // the colour correction last.
  struct Step {
    XELOptionsFlag flag;
    std::function<void(bool)> XELOptions::*callback;
  };
  static constexpr Step kOrder[] = {
      {XELOptionsFlag::General, &XELOptions::OnGeneralChange},
      {XELOptionsFlag::PropLayout, &XELOptions::OnPropLayoutChange},
      {XELOptionsFlag::FixLayout, &XELOptions::OnFixLayoutChange},
      {XELOptionsFlag::BookLayout, &XELOptions::OnBookLayoutChange},
      {XELOptionsFlag::Relayout, &XELOptions::OnRelayout},
      {XELOptionsFlag::ColorCorrection, &XELOptions::OnColorCorrectionChange},
  };
  for (const Step& step : kOrder) {
    auto& raised = dirty_[static_cast<std::size_t>(step.flag)];
    if (raised == 0) continue;
    raised = 0;
    const auto& callback = this->*step.callback;
    if (callback) callback(true);
  }
}
