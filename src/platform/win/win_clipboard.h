// The clipboard as the engine sees it: a list of formats, each with a number
// and (for registered formats) a name, read as bytes; and setting several
// formats at once. The window layer installs the real clipboard (Qt); tests
// install their own.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace win {

inline constexpr std::uint32_t CF_TEXT = 1;
inline constexpr std::uint32_t CF_OEMTEXT = 7;
inline constexpr std::uint32_t CF_UNICODETEXT = 13;
inline constexpr std::uint32_t CF_LOCALE = 16;
// Registered formats take numbers from here on.
inline constexpr std::uint32_t CF_FIRST_REGISTERED = 0xC000;

struct ClipboardFormat {
  std::uint32_t format = 0;
  std::u16string name;  // empty for the predefined formats
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // A snapshot of what the clipboard offers now; false when it cannot be read.
  virtual bool Open() = 0;
  virtual std::vector<ClipboardFormat> Formats() = 0;
  // The bytes of one format of the snapshot; false when they cannot be had.
  virtual bool GetData(std::uint32_t format, std::vector<std::uint8_t>& out) = 0;
  virtual void Close() = 0;
  // Replaces the clipboard's content by these formats; false when it cannot.
  virtual bool SetData(const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& formats) = 0;
};

// Installs the clipboard (null removes it); returns the previous one.
std::shared_ptr<Clipboard> SetClipboard(std::shared_ptr<Clipboard> clipboard);
// The installed clipboard, or null.
std::shared_ptr<Clipboard> GetClipboard();

// The locale id the system reports as its default (GetSystemDefaultLCID):
// from LC_ALL / LC_CTYPE / LANG, 1033 when unknown.
std::uint32_t GetSystemDefaultLCID();

}  // namespace win
