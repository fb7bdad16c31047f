// The RTF reader: turns an RTF document into the import engine's output
// stream (UTF-16 text with line feeds as paragraph ends, bold, italic and
// underline controls, font size and colour items, pictures, author and
// title).
//
// A table-driven, group-stack parser: every control word is looked up in
// one keyword table that says whether it outputs a character, starts a
// destination, sets a property or needs an action of its own. The input is
// a file (read through a two-block cache) or a memory block the caller
// keeps alive. Main thread only.
//
// Limits that keep hostile input harmless: groups nest at most
// kMaxGroupDepth deep (deeper braces are counted, not stacked, so the
// document's balance survives), and one picture holds at most
// kMaxPictureBytes (a larger one is dropped whole, not cut).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/XELCodepage.h"
#include "core/XELWideString.h"
#include "core/XEL_Files.h"

class XELImport;
class XELImportBin;
struct XELRtfKeyword;

// Destinations of a group.
enum class XELRtfDestination : std::uint8_t {
  Normal = 0,
  Skip = 1,
  FontTable = 2,
  ColorTable = 3,
  Author = 4,
  Title = 5,
  Info = 6,
  Picture = 7,
};

// One entry of the document's font table.
struct XELRtfFont {
  std::int32_t number = 0;
  std::uint8_t symbol = 0;    // 0 not yet known, 1 not Symbol, 2 Symbol
  std::int32_t codePage = 0;  // 0: none
  std::u16string name;
};

// The state of one open group; opening a group copies the enclosing one's.
struct XELRtfState {
  std::uint32_t colour = 0xFFFFFFFFu;  // none
  XELImportBin* picture = nullptr;
  std::int32_t fontSize = 0;  // half points
  std::uint8_t bold = 0;
  std::uint8_t italic = 0;
  std::uint8_t underline = 0;
  std::uint8_t alignment = 0;  // 0 left, 1 right, 2 centred, 3 justified
  XELRtfDestination destination = XELRtfDestination::Normal;
  std::uint8_t hexMode = 0;   // 0 normal; 2, then 1: the next two plain bytes are one hex byte
  std::int32_t font = -1;     // index into the font table, -1 none
  std::int32_t codePage = 0;  // 0 or below: the "ANSI" code page
  std::int32_t pendingSkip = 0;
  std::int32_t unicodeSkip = 1;
  std::uint8_t optional = 0;
  std::uint8_t alignmentChanged = 0;
  std::uint8_t footnote = 0;
  std::uint8_t maySkip = 1;
  std::uint8_t suppressedUpr = 0;
  std::uint8_t suppressedShape = 0;
};

class XELRtf {
 public:
  static constexpr std::int32_t kMaxGroupDepth = 1024;
  static constexpr std::int32_t kMaxPictureBytes = 64 * 1024 * 1024;

  XELRtf() = default;
  ~XELRtf();
  XELRtf(const XELRtf&) = delete;
  XELRtf& operator=(const XELRtf&) = delete;

  // Forgets the input, the colour table, the fonts and the groups (the file
  // stays bound until Close).
  void Reset();
  // True on failure: the file cannot be opened, has 4 bytes or fewer, or
  // does not begin with "{\rtf".
  bool OpenFile(const XELWideString& path);
  // True on failure (4 bytes or fewer, no "{\rtf"); the block is not copied.
  bool OpenMemory(const void* data, std::int32_t length);
  // Converts the whole input into the engine's output stream: 0 done, 1 a
  // \bin count ran past the end of the input (what was read stays in the
  // engine). With `clearFirst` the engine is emptied first; a caller that
  // put a file-begin item in front passes false.
  std::int32_t Import(XELImport& engine, bool clearFirst = true);
  // Closes the file and resets.
  void Close();
  // Copies up to count bytes from the position; the number copied.
  std::int32_t ReadBytes(void* buffer, std::int32_t count, std::int64_t position);

  // The colour table as read (0x00BBGGRR per entry), for tests.
  const std::vector<std::uint32_t>& Colours() const { return colours_; }

 private:
  std::int32_t Byte(std::int64_t position);
  XELRtfState& Current() { return states_.back(); }
  void OpenGroup();
  void CloseGroup();
  bool ReadControl();  // false: the input ended inside a \bin
  bool Translate(const char* word, std::int32_t length, bool hasParameter, std::int32_t parameter);
  bool Special(const XELRtfKeyword& keyword, std::int32_t value, bool hasParameter);
  void Character(char16_t unit);
  void PlainByte(std::uint8_t byte);
  void PictureRun();
  void FlushFormatting(bool withSizeAndColour);
  char16_t Decode(std::uint8_t byte);
  void ColourComponent(std::uint32_t component, std::int32_t value);

  // Input.
  const std::uint8_t* memory_ = nullptr;
  XELFile file_;
  bool fromFile_ = false;
  std::int64_t position_ = 0;
  std::int64_t length_ = 0;
  // Decoding.
  XELCodepageConverter converter_;
  std::int32_t selectedPage_ = 0;
  bool selectedOk_ = false;
  std::int32_t ansiPage_ = 0;
  // Tables.
  std::vector<std::uint32_t> colours_;
  std::uint32_t componentsGiven_ = 7;  // red 1, green 2, blue 4; full after a reset
  std::vector<std::unique_ptr<XELRtfFont>> fonts_;
  std::vector<XELRtfState> states_;
  std::int32_t overflowDepth_ = 0;
  // Output.
  XELImport* engine_ = nullptr;
  std::int32_t lastSize_ = 0;
  std::uint32_t lastColour_ = 0xFFFFFFFFu;
  std::uint8_t lastBold_ = 0;
  std::uint8_t lastItalic_ = 0;
  std::uint8_t lastUnderline_ = 0;
  std::u16string author_;
  std::u16string title_;
  std::vector<std::uint8_t> run_;
  std::int32_t hexHigh_ = 0;
  static constexpr std::int32_t kMaxWord = 65;
};
