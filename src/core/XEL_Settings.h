// The reader's live settings block. Every display, reading, speed, cursor,
// speech and tool-bar setting that the main window, the layout engine and the
// reading loop consult while a book is shown, plus the texts about the open
// book that the options page displays.
//
// A value changes only through its setter. Each setter stores the value and
// raises one or more of six dirty flags; a flush then calls the main window
// back once per raised flag, from refreshing the option controls up to a full
// re-layout of the book. Batches of setters run under UpdateLock so that each
// consequence runs once at the end. The Speed priority makes eight costly
// display options read as their cheap defaults (the gated getters).
//
// Main thread only: callbacks run synchronously inside the setter or flush
// that fires them.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

#include "XELWideString.h"

// Scalars travel by value, texts by reference.
template <class T>
using XELOptionsArg = std::conditional_t<std::is_scalar_v<T>, T, const T&>;

// The six dirty flags, in the order in which the block keeps them.
enum class XELOptionsFlag : std::uint8_t { General, ColorCorrection, PropLayout, FixLayout, BookLayout, Relayout };

// What a setter raises once it has stored its value.
enum class XELOptionsNotify : std::uint8_t {
  General,          // general flag
  ColorCorrection,  // colour-correction and general flags
  PropLayout,       // proportional-font flag (+ relayout in the scroll view with the proportional font)
  FixLayout,        // fixed-font flag (+ relayout in the scroll view with the fixed-width font)
  BookLayout,       // book-font flag (+ relayout in book mode)
  Relayout,         // full-relayout and general flags
  Speed,            // general flag, then the speed callback at once, whatever the lock
  Antialiasing,     // proportional-font and fixed-font flags, then relayout
};

// Option fields with a plain getter and setter: X(type, Name, notification).
// 8-bit fields are unsigned bytes used as flags or small enumerations; colours
// are 0x00BBGGRR values kept as signed 32-bit numbers.
#define XEL_OPTIONS_PLAIN_FIELDS(X)                     \
  X(std::int32_t, CacheSize, Relayout)                  \
  X(std::int32_t, DiskCache, Relayout)                  \
  X(std::int32_t, ImageUpScale, Relayout)               \
  X(std::int32_t, TeleprompterMainMonitor, Relayout)    \
  X(std::int32_t, TeleprompterSecondMonitor, Relayout)  \
  X(std::int32_t, ToolBarButtonFunction, General)       \
  X(std::int32_t, DisableScreensaver, General)          \
  X(std::int32_t, TouchButtonSize, Relayout)            \
  X(std::int32_t, TouchFontSize, Relayout)              \
  X(std::int32_t, OptionsScale, Relayout)               \
  X(std::uint8_t, BookMode, Relayout)                   \
  X(std::uint8_t, ScrollTextFormat, Relayout)           \
  X(std::uint8_t, BookTextFormat, Relayout)             \
  X(std::uint8_t, ScrollFontWidth, Relayout)            \
  X(std::uint8_t, BookFontWidth, BookLayout)            \
  X(std::uint8_t, ScrollSpaces, Relayout)               \
  X(std::uint8_t, BookSpaces, Relayout)                 \
  X(std::uint8_t, ScrollHyphenation, Relayout)          \
  X(std::uint8_t, BookHyphenation, Relayout)            \
  X(std::uint8_t, ScrollAlignment, Relayout)            \
  X(std::uint8_t, BookAlignment, Relayout)              \
  X(std::uint8_t, TimerMode, General)                   \
  X(std::uint8_t, ConstantSpeed, Speed)                 \
  X(std::int32_t, LinesPerSecond, Speed)                \
  X(std::int32_t, CharsPerSecond, Speed)                \
  X(std::int32_t, CharsPerSecondImage, Speed)           \
  X(std::int32_t, MaxScrollSpeed, General)              \
  X(std::int32_t, MultiScrollSpeed, General)            \
  X(std::uint8_t, SkipScrollFrames, General)            \
  X(std::int32_t, JumpMode, Speed)                      \
  X(std::int32_t, JumpLines, Speed)                     \
  X(std::int32_t, JumpTextLines, Speed)                 \
  X(std::int32_t, JumpPercent, Speed)                   \
  X(std::uint8_t, QualityPriority, Relayout)            \
  X(std::uint8_t, ScrollTitle, General)                 \
  X(std::uint8_t, HideToolBar, General)                 \
  X(std::uint8_t, ClockMode, General)                   \
  X(std::uint8_t, Clock24, General)                     \
  X(std::uint8_t, Confirmations, General)               \
  X(std::uint8_t, MouseClickAction, Relayout)           \
  X(std::uint8_t, MouseWheelAction, General)            \
  X(std::uint8_t, RightToLeft, Relayout)                \
  X(std::uint8_t, WatchFocus, General)                  \
  X(std::uint8_t, DisableStyles, Relayout)              \
  X(std::uint8_t, HQScale, Relayout)                    \
  X(std::uint8_t, TouchPanel, Relayout)                 \
  X(std::uint8_t, ToolBarShowFileName, General)         \
  X(std::uint8_t, ToolBarShowBookFileName, General)     \
  X(std::uint8_t, ToolBarShowAuthor, General)           \
  X(std::uint8_t, ToolBarShowTitle, General)            \
  X(std::uint8_t, ToolBarShowCategory, General)         \
  X(std::uint8_t, ToolBarShowSeries, General)           \
  X(std::uint8_t, ToolBarShowCollection, General)       \
  X(std::uint8_t, ToolBarShowSourceFileSize, General)   \
  X(std::uint8_t, ToolBarShowBookSize, General)         \
  X(std::uint8_t, ToolBarShowLetterCount, General)      \
  X(std::uint8_t, ToolBarShowCompression, General)      \
  X(std::uint8_t, ToolBarShowLanguage, General)         \
  X(std::uint8_t, ToolBarShowCreatedBy, General)        \
  X(std::uint8_t, ToolBarShowComments, General)         \
  X(std::string, PropFontName, PropLayout)              \
  X(std::int32_t, PropFontSize, PropLayout)             \
  X(std::uint8_t, PropFontBold, PropLayout)             \
  X(std::uint8_t, PropFontItalic, PropLayout)           \
  X(std::uint8_t, PropFontUnderline, PropLayout)        \
  X(std::uint8_t, PropFontStrikeOut, PropLayout)        \
  X(std::int32_t, PropKerning, PropLayout)              \
  X(std::int32_t, PropInterval, Relayout)               \
  X(std::int32_t, PropParagInterval, PropLayout)        \
  X(std::int32_t, PropMargins, Relayout)                \
  X(std::int32_t, PropFirstLineIndent, Relayout)        \
  X(std::int32_t, PropBackColor, PropLayout)            \
  X(std::int32_t, PropFontColor, PropLayout)            \
  X(std::int32_t, PropFontColorHeader, PropLayout)      \
  X(std::int32_t, PropFontColorFirstLetter, PropLayout) \
  X(std::int32_t, PropBackColorSelected, PropLayout)    \
  X(std::string, FixFontName, FixLayout)                \
  X(std::int32_t, FixFontSize, FixLayout)               \
  X(std::uint8_t, FixFontBold, FixLayout)               \
  X(std::uint8_t, FixFontItalic, FixLayout)             \
  X(std::uint8_t, FixFontUnderline, FixLayout)          \
  X(std::uint8_t, FixFontStrikeOut, FixLayout)          \
  X(std::int32_t, FixKerning, FixLayout)                \
  X(std::int32_t, FixInterval, Relayout)                \
  X(std::int32_t, FixMargins, Relayout)                 \
  X(std::int32_t, FixFirstLineIndent, Relayout)         \
  X(std::uint8_t, FixAnyFonts, FixLayout)               \
  X(std::int32_t, FixBackColor, FixLayout)              \
  X(std::int32_t, FixFontColor, FixLayout)              \
  X(std::int32_t, FixFontColorHeader, FixLayout)        \
  X(std::int32_t, FixFontColorFirstLetter, FixLayout)   \
  X(std::int32_t, FixBackColorSelected, FixLayout)      \
  X(std::string, BookFontName, BookLayout)              \
  X(std::int32_t, BookFontSize, BookLayout)             \
  X(std::uint8_t, BookFontBold, BookLayout)             \
  X(std::uint8_t, BookFontItalic, BookLayout)           \
  X(std::uint8_t, BookFontUnderline, BookLayout)        \
  X(std::uint8_t, BookFontStrikeOut, BookLayout)        \
  X(std::int32_t, BookKerning, BookLayout)              \
  X(std::int32_t, BookInterval, Relayout)               \
  X(std::int32_t, BookParagInterval, BookLayout)        \
  X(std::int32_t, BookFirstLineIndent, Relayout)        \
  X(std::int32_t, BookFontColor, BookLayout)            \
  X(std::int32_t, BookFontColorHeader, BookLayout)      \
  X(std::int32_t, BookFontColorFirstLetter, BookLayout) \
  X(std::int32_t, BookBackColorSelected, BookLayout)    \
  X(std::int32_t, ToolBarTextColor, General)            \
  X(std::int32_t, ToolBarTimeColor, General)            \
  X(std::int32_t, ToolBarTimeNegColor, General)         \
  X(std::int32_t, ToolBarPercColor, General)            \
  X(XELWideString, CurrentAuthor, General)              \
  X(XELWideString, CurrentTitle, General)               \
  X(XELWideString, CurrentSeries, General)              \
  X(XELWideString, CurrentFileName, General)            \
  X(XELWideString, CurrentBookFileName, General)        \
  X(std::string, CurrentFileSize, General)              \
  X(std::string, CurrentBookSize, General)              \
  X(std::string, CurrentCreatedBy, General)             \
  X(std::int32_t, CurrentCompression, General)          \
  X(std::int32_t, ColorCorrection, ColorCorrection)     \
  X(std::int32_t, Brightness, ColorCorrection)          \
  X(std::int32_t, Contrast, ColorCorrection)            \
  X(double, Gamma, ColorCorrection)                     \
  X(std::int32_t, CursorPageWidth, Relayout)            \
  X(std::int32_t, CursorPosWidth, Relayout)             \
  X(std::int32_t, PageBackColor, Relayout)              \
  X(std::int32_t, PageCursorColor, Relayout)            \
  X(std::int32_t, PosBackColor, Relayout)               \
  X(std::int32_t, PosCursorColor, Relayout)             \
  X(std::int32_t, PosBookmarkColor, Relayout)           \
  X(std::uint8_t, CursorPageEnabled, Relayout)          \
  X(std::uint8_t, CursorPosEnabled, Relayout)           \
  X(XELWideString, AlarmSoundFile, General)             \
  X(std::uint8_t, AlarmSoundContinuous, General)        \
  X(std::uint8_t, AlarmBattery, General)                \
  X(std::int32_t, BatteryLevel, General)                \
  X(std::int32_t, SAPIInterface, Relayout)              \
  X(XELWideString, SAPIOutput, Relayout)                \
  X(XELWideString, SAPIEngine, Relayout)                \
  X(XELWideString, SpeechDictionaries, General)         \
  X(std::int32_t, SAPI4Volume, General)                 \
  X(std::int32_t, SAPI5Volume, General)                 \
  X(std::int32_t, SAPI4Speed, General)                  \
  X(std::int32_t, SAPI5Speed, General)                  \
  X(std::int32_t, SAPI4Pitch, General)                  \
  X(std::int32_t, SAPI5Pitch, General)                  \
  X(std::uint8_t, IdleMode, General)                    \
  X(std::uint8_t, SpeechXML, General)                   \
  X(std::uint8_t, ShowSentence, General)                \
  X(std::uint8_t, Colorizing, Relayout)                 \
  X(XELWideString, ColorDictionaries, Relayout)

// Options whose cost the Speed priority avoids: X(Name, notification, value
// under Speed). Their setters store nothing under Speed, and their getters
// read as the cheap value there, unless settings are being applied.
// The reading mode is gated too, but its getter has its own rule.
#define XEL_OPTIONS_GATED_FIELDS(X)         \
  X(ScrollAntialiasing, Antialiasing, 0)    \
  X(BookAntialiasing, Antialiasing, 0)      \
  X(AntiFlicker, Relayout, 0)               \
  X(ScrollMode, Relayout, 1) /* Hardware */ \
  X(SuperScroll, Relayout, 0)               \
  X(TextCrop, Relayout, 0)                  \
  X(TextMovement, General, 1) /* Jump */

class XELOptions {
 public:
  XELOptions() = default;
  XELOptions(const XELOptions&) = delete;
  XELOptions& operator=(const XELOptions&) = delete;

  // --- Plain settings: Get<Name> reads the stored value, Set<Name> stores and notifies.
#define XEL_OPTIONS_DECLARE_PLAIN(type, name, notify) \
  XELOptionsArg<type> Get##name() const {             \
    return name##_;                                   \
  }                                                   \
  void Set##name(XELOptionsArg<type> value);
  XEL_OPTIONS_PLAIN_FIELDS(XEL_OPTIONS_DECLARE_PLAIN)
#undef XEL_OPTIONS_DECLARE_PLAIN

  // --- Gated settings: every user reads them through these getters, never the field.
#define XEL_OPTIONS_DECLARE_GATED(name, notify, cheap) \
  std::uint8_t Get##name() const;                      \
  void Set##name(std::uint8_t value);
  XEL_OPTIONS_GATED_FIELDS(XEL_OPTIONS_DECLARE_GATED)
#undef XEL_OPTIONS_DECLARE_GATED
  // 0 Scroll, 1 Page Down, 2 Wave, 3 Speech, 4 Cursor, 5 Jump, 6 Wave Jump.
  // Under Speed it reads as Scroll, except that Speech stays Speech.
  std::uint8_t GetReadingMode() const;
  void SetReadingMode(std::uint8_t value);

  // --- Settings with their own rules.
  // A skin name equal to the stored one changes nothing and calls nobody.
  const XELWideString& GetBookSkin() const {
    return BookSkin_;
  }
  void SetBookSkin(const XELWideString& value);
  const XELWideString& GetScrollSkin() const {
    return ScrollSkin_;
  }
  void SetScrollSkin(const XELWideString& value);
  // Automatic reading: notifies general, then tells the auto-scroll callback
  // at once, whatever the update lock.
  std::uint8_t GetAutoScroll() const {
    return AutoScroll_;
  }
  void SetAutoScroll(std::uint8_t value);

  // The disk-cache size in bytes: 1 MB shifted left by the stored step,
  // kept within 1 MB .. 1 GB.
  std::int64_t GetDiskCacheBytes() const;

  // --- Notifications.
  void NotifyGeneral();
  void NotifyColorCorrection();
  void NotifyPropLayout();
  void NotifyFixLayout();
  void NotifyBookLayout();
  void NotifyRelayout();
  // Calls the speed callback at once, whatever the update lock.
  void NotifySpeedChanged();
  void NotifyAll();
  // Everything but the full relayout: the options page as a whole changed.
  void NotifyAllButRelayout();
  // Unless the update lock is held, takes the raised flags in the order
  // general, proportional font, fixed font, book font, full relayout, colour
  // correction; each is cleared before its callback runs, so a callback may
  // call setters again: their flags are flushed by the nested flush and this
  // flush goes on with the flags still raised.
  void FlushChanges();

  bool IsDirty(XELOptionsFlag flag) const {
    return dirty_[static_cast<std::size_t>(flag)] != 0;
  }

  // --- Change callbacks, set once by the main window; each may stay unset.
  // The six flag callbacks receive the flag's value (true).
  std::function<void(bool)> OnGeneralChange;
  std::function<void(bool)> OnColorCorrectionChange;
  std::function<void(bool)> OnPropLayoutChange;
  std::function<void(bool)> OnFixLayoutChange;
  std::function<void(bool)> OnBookLayoutChange;
  std::function<void(bool)> OnRelayout;
  std::function<void()> OnSpeedChange;
  // Receives the new running flag.
  std::function<void(bool)> OnAutoScrollChange;

  // --- Bookkeeping that the main window writes directly.
  // While it is not 0 a flush does nothing and the raised flags wait. Callers
  // raise it around a batch, lower it only when it is above 0, then flush.
  std::int32_t UpdateLock = 0;
  // Re-entrancy guards of the option pages; not read here.
  std::uint8_t ControlsUpdating = 0;
  std::uint8_t PresetUpdating = 0;
  // Set while stored settings or defaults are applied: lifts the priority
  // gate, so gated setters store and gated getters read the stored value.
  std::uint8_t Applying = 0;
  // Page numbering of the position display, per book: 0 percent, 1 page of a
  // total, 2 page of a page size (characters). Written without notification.
  std::int32_t PageNumberMode = 0;
  std::int32_t TotalPages = 0;
  std::int32_t PageSize = 0;
  // The bidirectional mode a book starts with; written without notification.
  std::uint8_t DefaultRightToLeft = 0;

 private:
  bool Ungated() const {
    return QualityPriority_ != 0 || Applying != 0;
  }
  void Raise(XELOptionsFlag flag) {
    dirty_[static_cast<std::size_t>(flag)] = 1;
  }
  void Notify(XELOptionsNotify what);
  void NotifyFontLayout(XELOptionsFlag font, bool viewUsesIt);
  void SetSkin(XELWideString& field, const XELWideString& value, XELOptionsNotify what);

#define XEL_OPTIONS_PLAIN_MEMBER(type, name, notify) type name##_{};
  XEL_OPTIONS_PLAIN_FIELDS(XEL_OPTIONS_PLAIN_MEMBER)
#undef XEL_OPTIONS_PLAIN_MEMBER
#define XEL_OPTIONS_GATED_MEMBER(name, notify, cheap) std::uint8_t name##_ = 0;
  XEL_OPTIONS_GATED_FIELDS(XEL_OPTIONS_GATED_MEMBER)
#undef XEL_OPTIONS_GATED_MEMBER
  std::uint8_t ReadingMode_ = 0;
  XELWideString BookSkin_;
  XELWideString ScrollSkin_;
  std::uint8_t AutoScroll_ = 0;

  std::array<std::uint8_t, 6> dirty_{};
};
