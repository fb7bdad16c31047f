// A short 8-bit text in one word: the dates, sizes and counts a book record
// keeps (ANSI code page, as std::string holds them elsewhere).
//
// A library of half a million records keeps ten of them per record, most of
// them empty and the others a few characters long; as std::string each took
// 32 bytes whatever it held. Here the empty text is a null word, a text of up
// to six characters sits in the word itself, and a longer one takes a block
// of exactly its size from the shared chunks of the record texts (a count
// word, the characters and a NUL), not a heap block of its own.
//
// It reads like a const std::string: empty(), size(), data(), c_str(),
// iteration, comparison with any text, assignment from any text, and it
// converts to std::string_view and std::string wherever those are taken.
#pragma once
#include <compare>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

class XELAnsiText {
 public:
  XELAnsiText() noexcept = default;
  explicit XELAnsiText(std::string_view text) { Assign(text); }
  explicit XELAnsiText(const std::string& text) { Assign(text); }
  explicit XELAnsiText(const char* text) { Assign(text); }
  XELAnsiText(const XELAnsiText& other) { Assign(other.View()); }
  XELAnsiText(XELAnsiText&& other) noexcept : word_(other.word_) { other.word_ = 0; }
  ~XELAnsiText() { Free(); }

  XELAnsiText& operator=(const XELAnsiText& other) {
    if (this != &other) *this = XELAnsiText(other);
    return *this;
  }
  XELAnsiText& operator=(XELAnsiText&& other) noexcept {
    if (this != &other) {
      Free();
      word_ = other.word_;
      other.word_ = 0;
    }
    return *this;
  }
  XELAnsiText& operator=(std::string_view text) { return *this = XELAnsiText(text); }
  XELAnsiText& operator=(const std::string& text) { return *this = XELAnsiText(text); }
  XELAnsiText& operator=(const char* text) { return *this = XELAnsiText(text); }

  bool empty() const { return word_ == 0; }
  std::size_t size() const {
    if (word_ == 0) return 0;
    if (IsInline()) return static_cast<std::size_t>((word_ & 0xFF) >> 1);
    std::uint32_t count;
    std::memcpy(&count, Block(), sizeof count);
    return count;
  }
  const char* data() const {
    if (word_ == 0) return "";
    if (IsInline()) return reinterpret_cast<const char*>(&word_) + 1;
    return Block() + sizeof(std::uint32_t);
  }
  const char* c_str() const { return data(); }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }
  char operator[](std::size_t index) const { return data()[index]; }
  void clear() { Free(); }
  std::string_view View() const { return {data(), size()}; }
  operator std::string_view() const { return View(); }
  operator std::string() const { return std::string(View()); }

  friend bool operator==(const XELAnsiText& a, const XELAnsiText& b) { return a.View() == b.View(); }
  friend bool operator==(const XELAnsiText& a, std::string_view b) { return a.View() == b; }
  friend bool operator==(const XELAnsiText& a, const char* b) { return a.View() == std::string_view(b); }
  friend std::strong_ordering operator<=>(const XELAnsiText& a, const XELAnsiText& b) { return a.View() <=> b.View(); }
  friend std::strong_ordering operator<=>(const XELAnsiText& a, std::string_view b) { return a.View() <=> b; }
  friend std::ostream& operator<<(std::ostream& out, const XELAnsiText& text) { return out << text.View(); }

  // The most characters kept in the word itself.
  static constexpr std::size_t kInline = 6;

 private:
  // Little-endian: the word's lowest byte is its first. An inline text has
  // its low bit set (a block address never has) and its length above it,
  // the characters and their NUL after it.
  bool IsInline() const { return (word_ & 1) != 0; }
  const char* Block() const { return reinterpret_cast<const char*>(word_); }
  void Assign(std::string_view text);
  void Free() {
    if (word_ != 0 && !IsInline()) FreeBlock();
    word_ = 0;
  }
  void FreeBlock();

  std::uintptr_t word_ = 0;
};
static_assert(sizeof(XELAnsiText) == sizeof(void*));
