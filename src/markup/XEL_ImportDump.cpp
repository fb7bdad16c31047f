/*
 * Turns the engine's output stream and its token list into text by walking each linked list from
 * item to item, one line per entry. Texts and names pass through one escaping routine, so a line
 * break or quote inside them cannot split a line or end a string early. The walks only read: the
 * lists and the engine's read position stay as they were.
 */
#include "XEL_ImportDump.h"

#include <cstdio>

namespace {

constexpr std::int32_t kHexShown = 32;

// The bound on count is tested before the first read, so an empty item with a null buffer gives an
// empty string.
std::string Hex(const std::uint8_t* bytes, std::int32_t count) {
  std::string out;
  // Room for two hex digits and the terminating null.
  char cell[4];
  for (std::int32_t i = 0; i < count && i < kHexShown; ++i) {
    std::snprintf(cell, sizeof cell, "%02X", bytes[i]);
    if (i > 0) out.push_back(' ');
    out += cell;
  }
  // Exactly 32 bytes print without the dots; 33 print 32 and then the dots.
  if (count > kHexShown) out += " ...";
  return out;
}

std::string Quoted(const XELWideString& text) {
  return "\"" + XELDumpText(text) + "\"";
}

}  // namespace

std::string XELDumpText(const XELWideString& text) {
  std::string out;
  char cell[8];
  for (char16_t unit : text.View()) {
    if (unit == u'"' || unit == u'\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(unit));
    } else if (unit >= 32 && unit < 127) {
      out.push_back(static_cast<char>(unit));
    } else {
      std::snprintf(cell, sizeof cell, "\\u%04X", static_cast<unsigned>(unit));
      out += cell;
    }
  }
  return out;
}

std::string XELDumpOutput(const XELImport& engine) {
  std::string out;
  // Starts at the head of the list, not at the read position, so items already read are listed too
  // if they are still linked.
  for (const XELImportBin* item = engine.firstOutput; item != nullptr; item = item->next) {
    switch (item->kind) {
      case kXELBinBytes:
        out += "bytes " + std::to_string(item->used) + " " + Hex(item->Bytes(), item->used);
        break;
      case kXELBinWide:
        // The cut counts units before escaping, so the quoted text can be longer than 32
        // characters: 32 line feeds print as 192.
        out += "wide " + std::to_string(item->used) + " " +
               Quoted(XELWideString::FromUnits(item->Units(), item->used < kHexShown ? item->used : kHexShown));
        if (item->used > kHexShown) out += " ...";
        break;
      case kXELBinControl:
        out += "control " + std::to_string(item->subCode) + " " + std::to_string(item->value);
        if (!item->name.IsEmpty()) out += " " + Quoted(item->name);
        break;
      case kXELBinData:
        // Only the low byte of value is the placement, so 0x102 prints as 2.
        out += "data " + std::to_string(item->subCode) + " " + XELImport::PictureKindName(item->subCode) + " " +
               std::to_string(item->value & 0xFF) + " " + Quoted(item->name) + " " + std::to_string(item->used) + " " +
               Hex(item->Bytes(), item->used);
        break;
      default:
        out += "kind " + std::to_string(item->kind);
        break;
    }
    out.push_back('\n');
  }
  return out;
}

std::string XELDumpToken(const XELImportItem& item) {
  const std::string value = std::to_string(item.value);
  switch (item.kind) {
    // CloseElement leaves such tokens behind for elements still open inside the one it closes.
    case kXELItemEmpty:
      return "empty";
    case kXELItemWord:
      return "word " + Quoted(item.text.Wide());
    case kXELItemSpace:
      return "space " + value;
    case kXELItemLineBreak:
      return "br";
    case kXELItemTab:
      return "tab";
    case kXELItemSpecial:
      return "special " + value;
    case kXELItemLineMarker:
      // A marker without a record prints a dash, so the dump also works on incomplete tokens.
      return "line " + (item.Line() != nullptr ? std::to_string(item.Line()->index) : std::string("-"));
    case kXELItemOpenElement:
      return "open " + (item.Style() != nullptr ? std::to_string(item.Style()->tagCode) : std::string("-"));
    case kXELItemControl:
      return "control " + value + (item.text.IsEmpty() ? "" : " " + Quoted(item.text.Wide()));
    case kXELItemStyleSave:
    case kXELItemStyleRestore:
      return (item.kind == kXELItemStyleSave ? "save " : "restore ") +
             (item.State() != nullptr ? std::to_string(item.State()->styleBits) : std::string("-"));
    case kXELItemFontSize:
      return "font " + value;
    case kXELItemColour:
      return "colour " + std::to_string(item.Colour());
    case kXELItemPicture:
    case kXELItemPictureData:
      return (item.kind == kXELItemPicture ? "picture " : "picture-data ") +
             (item.Image() != nullptr ? Quoted(item.Image()->name) : std::string("-"));
    case kXELItemAnchor:
      return "anchor " + Quoted(item.text.Wide());
    case kXELItemFileStart:
      return "file " + Quoted(item.text.Wide());
    case kXELItemEndOfPart:
      return "end";
    default:
      return "kind " + std::to_string(item.kind) + " " + value;
  }
}

// Runs to the end of the list, past any end-of-part token. A word with two spaces after it gives a
// word line and then "space 2".
std::string XELDumpTokens(const XELImport& engine, const XELImportItem* from) {
  std::string out;
  for (const XELImportItem* item = from != nullptr ? from : engine.firstItem; item != nullptr; item = item->next) {
    out += XELDumpToken(*item);
    out.push_back('\n');
    // A word's spaces read as the space token they stand for.
    if (item->SpacesAfter() > 0) out += "space " + std::to_string(item->SpacesAfter()) + "\n";
  }
  return out;
}
