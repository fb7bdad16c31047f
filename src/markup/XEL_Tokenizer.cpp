// The tokenizer: the output stream decoded one character at a time into
// words, tag fragments, runs of spaces, line breaks, tabs, special
// characters and the control and picture tokens the producers placed.
#include <algorithm>
#include <cstring>

#include "XEL_Import.h"
#include "core/XELMem.h"
#include "core/XELShortStrings.h"
#include "core/XEL_XML.h"

XELImportOEBMode::XELImportOEBMode(XELImport* engine) : engine_(engine) {
  ++engine_->elementMode;
}
XELImportOEBMode::~XELImportOEBMode() {
  --engine_->elementMode;
}

namespace {

constexpr std::uint32_t kRunSpaces = 1;
constexpr std::uint32_t kRunLineBreak = 2;

}  // namespace

// --- Runs ---------------------------------------------------------------------------------

void XELImport::EmitRun(std::uint8_t kind, std::uint32_t value) {
  // A text has a word per few bytes: most are short enough for the shared
  // blocks of short strings.
  const XELShortStringScope shortText;
  const bool element = elementMode > 0;
  if (element) {
    XELImportOEB* made = AppendElement(kind);
    made->value = value;
    if (kind == kXELElemText) made->text = XELWideString::FromUnits(runBuffer, runLength);
  } else {
    XELImportItem* made = AppendItem(kind);
    made->value = value;
    if (kind == kXELItemWord) made->text.Place(texts, {runBuffer, static_cast<std::size_t>(runLength)});
  }
}

void XELImport::FlushRun() {
  if ((runFlags & kRunLineBreak) != 0) {
    EmitRun(kXELItemLineBreak, 0);
  } else if (runLength > 0) {
    if (runFlags == kRunSpaces) {
      // Never onto the token in front of the part: a trial rewinds to it.
      XELImportItem* word = lastItem;
      const auto spaces = static_cast<std::uint32_t>(runLength);
      if (foldSpaces && elementMode <= 0 && word != nullptr && word != partStart && word->kind == kXELItemWord &&
          word->SpacesAfter() + spaces <= XELImportItem::kMaxValue) {
        word->SetSpacesAfter(word->SpacesAfter() + spaces);
      } else {
        // A count larger than a token holds goes in pieces.
        for (std::uint32_t left = spaces; left > 0;) {
          const std::uint32_t piece = std::min(left, XELImportItem::kMaxValue);
          EmitRun(kXELItemSpace, piece);
          left -= piece;
        }
      }
    } else {
      EmitRun(kXELItemWord, 0);
    }
    if (elementMode <= 0) producedUnits += runLength;
  }
  runLength = 0;
  runFlags = 0;
}

void XELImport::FlushRunAsElement() {
  XELImportOEBMode mode(this);
  FlushRun();
}

void XELImport::EnsureRunRoom() {
  if (runBuffer == nullptr) {
    runBuffer = static_cast<char16_t*>(XELAllocBlock(kXELBinChunk * sizeof(char16_t)));
    runCapacity = kXELBinChunk;
  }
  if (runLength >= runCapacity) {
    // A full buffer ends the token; the run goes on in the next one, of the
    // same sort.
    const std::uint32_t flags = runFlags;
    FlushRun();
    runFlags = flags;
  }
}

void XELImport::TokenizeChar(char16_t unit) {
  const auto store = [&] {
    EnsureRunRoom();
    runBuffer[runLength++] = unit;
  };
  if (unit == 0 || (unit >= 0x80 && unit <= 0x9F)) {
    FlushRun();
    EmitRun(kXELItemSpecial, unit);
  } else if (unit == u' ') {
    if (runFlags != kRunSpaces) FlushRun();
    runFlags = kRunSpaces;
    store();
  } else if (unit > u' ') {
    if (runFlags != 0 || unit == u'<') FlushRun();
    store();
    if (unit == u'>') FlushRun();
  } else if (unit == u'\t') {
    FlushRun();
    EmitRun(kXELItemTab, 0);
  } else if (unit == u'\r' || unit == u'\n') {
    if ((runFlags & kRunLineBreak) != 0 && runLength > 0 && runBuffer[0] == u'\r' && unit == u'\n') {
      FlushRun();  // CR LF is one line break
      return;
    }
    FlushRun();
    runFlags = kRunLineBreak;
    store();
  }
  // Other controls are dropped and leave the run whole.
}

void XELImport::TokenizeCharAsElement(char16_t unit) {
  XELImportOEBMode mode(this);
  TokenizeChar(unit);
}

// --- Decoding -------------------------------------------------------------------------------

std::int32_t XELImport::DecodeChar(const std::uint8_t* window, std::int32_t count, bool asElement) {
  if (count < 1) return 1;
  char16_t units[2];
  std::int32_t produced = 0;
  std::int32_t consumed = 1;
  switch (inputEncoding) {
    case -3: {
      std::uint32_t code = 0;
      const int length = XELUtf8DecodeChar(window, count, code);
      if (length < 1) {
        units[produced++] = 0xFFFF;
        ++utf8Unreadable_;
      } else {
        consumed = length;
        if (length > 1) ++utf8MultiByte_;
        if (code <= 0xFFFF) units[produced++] = static_cast<char16_t>(code);
      }
      break;
    }
    case -1:
    case -2:
      if (count < 2) return 1;
      units[produced++] =
          static_cast<char16_t>(inputEncoding == -1 ? window[0] | window[1] << 8 : window[0] << 8 | window[1]);
      consumed = 2;
      break;
    case -4:
    case -5: {
      if (count < 4) return 1;
      const std::uint32_t code = inputEncoding == -4
                                     ? std::uint32_t{window[0]} | std::uint32_t{window[1]} << 8 |
                                           std::uint32_t{window[2]} << 16 | std::uint32_t{window[3]} << 24
                                     : std::uint32_t{window[0]} << 24 | std::uint32_t{window[1]} << 16 |
                                           std::uint32_t{window[2]} << 8 | std::uint32_t{window[3]};
      consumed = 4;
      if (code < 0x10000) units[produced++] = static_cast<char16_t>(code);
      break;
    }
    default: {
      if (inputEncoding < 0) return 1;
      if (byteTablePage_ == inputEncoding && byteTableUsable_) {
        if (byteMapped_[window[0]]) FeedDecoded(byteTable_[window[0]], asElement);
        return 1;
      }
      const XELCodepageEntry* selected = converter.Selected();
      if ((selected == nullptr || selected->number != inputEncoding ||
           converter.Direction() != XELCodepageConverterBase::kDecode) &&
          converter.Open(inputEncoding, XELCodepageConverterBase::kDecode))
        return 1;  // not among the built-in tables: the byte gives nothing
      if (byteTablePage_ != inputEncoding && converter.Selected()->maxBytesPerChar == 1) {
        BuildByteTable();
        if (byteTableUsable_) return DecodeChar(window, count, asElement);
      }
      std::int32_t written = 0;
      std::uint8_t out[4];
      converter.Convert(2, window, count, consumed, out, 4, written);
      if (consumed < 1) return 1;
      if (written % 2 != 0) return 1;
      std::memcpy(units, out, static_cast<std::size_t>(written));
      produced = written / 2;
      break;
    }
  }
  for (std::int32_t i = 0; i < produced; ++i) FeedDecoded(units[i], asElement);
  return consumed;
}

void XELImport::FeedDecoded(char16_t unit, bool asElement) {
  if (unit == 0x00AD || unit == 0xFEFF) return;
  if (unit == 0x2014) unit = u'-';
  if (unit >= 0xF020 && unit <= 0xF0FF) unit = XELSymbolFontToUnicode(unit);
  if (asElement) {
    TokenizeCharAsElement(unit);
  } else {
    TokenizeChar(unit);
  }
}

void XELImport::BuildByteTable() {
  // The converter is open on the page: ask it once for every byte.
  bool usable = true;
  for (int byte = 0; byte < 256; ++byte) {
    const std::uint8_t in = static_cast<std::uint8_t>(byte);
    std::uint8_t out[4];
    std::int32_t consumed = 0;
    std::int32_t written = 0;
    converter.Convert(2, &in, 1, consumed, out, 4, written);
    byteMapped_[byte] = consumed == 1 && written == 2;
    byteTable_[byte] = static_cast<char16_t>(out[0] | out[1] << 8);
    // A byte that gives two units cannot be kept in the table.
    if (written > 2) usable = false;
  }
  byteTablePage_ = inputEncoding;
  byteTableUsable_ = usable;
}

bool XELImport::ReadThroughByteTable() {
  if (byteTablePage_ != inputEncoding) {
    const XELCodepageEntry* selected = converter.Selected();
    if ((selected == nullptr || selected->number != inputEncoding ||
         converter.Direction() != XELCodepageConverterBase::kDecode) &&
        converter.Open(inputEncoding, XELCodepageConverterBase::kDecode))
      return false;
    if (converter.Selected()->maxBytesPerChar != 1) return false;
    BuildByteTable();
  }
  return byteTableUsable_;
}

void XELImport::SetEncoding(const XELSpellCheckCodepage* entry) {
  if (entry == nullptr) entry = detector.DefaultCodepage();
  inputEncoding = entry != nullptr ? entry->number : 1252;
  readWindow = entry != nullptr && entry->maxBytesPerChar > 0 ? entry->maxBytesPerChar : 1;
  if (readWindow > 4) readWindow = 4;
}

bool XELImport::DecodeBytesAtReadPosition(std::int32_t limit, bool asElement) {
  std::uint8_t window[4];
  // A document appended whole is one chunk of any size: the hook is called
  // inside it too.
  constexpr std::int32_t kPollBytes = 1 << 16;
  std::int32_t nextPoll = readOffset + kPollBytes;
  while (readOffset < readItem->used) {
    if (LimitReached(limit)) return false;
    if (readOffset >= nextPoll) {
      Poll(kPollBytes / 8);
      nextPoll = readOffset + kPollBytes;
    }
    if (inputEncoding == -4 || inputEncoding == -5) {
      // Read as UTF-32, a text of bytes is mostly values beyond U+FFFF that
      // give no unit: a detection trial walks the whole part through them.
      // Passed over here in one loop, as DecodeChar would one by one.
      const std::int32_t stop = std::min(readItem->used - 3, nextPoll);
      const std::uint8_t* bytes = readItem->buffer;
      const int high = inputEncoding == -4 ? 3 : 0;
      const int next = inputEncoding == -4 ? 2 : 1;
      while (readOffset < stop && (bytes[readOffset + high] != 0 || bytes[readOffset + next] != 0)) readOffset += 4;
      if (readOffset >= nextPoll || readOffset >= readItem->used) continue;
    }
    if (readOffset + readWindow <= readItem->used) {
      // The whole window lies in this chunk: decode in place.
      readOffset += DecodeChar(readItem->buffer + readOffset, readWindow, asElement);
      continue;
    }
    const std::int32_t copied = ReadBytes(readItem, readOffset, readWindow, window);
    // Decode what was copied, never the whole window: at the end of the
    // stream the window is not full.
    readOffset += DecodeChar(window, copied, asElement);
    // A character may end in the following byte chunks.
    while (readOffset > readItem->used && readItem->next != nullptr && readItem->next->kind == kXELBinBytes) {
      readOffset -= readItem->used;
      readItem = readItem->next;
    }
  }
  return true;
}

std::int32_t XELImport::TokenizeStream(const XELSpellCheckCodepage* entry, std::int32_t limit) {
  CloseOpenItem();
  SetEncoding(entry);
  if (readItem == nullptr) {
    readItem = firstOutput;
    readOffset = 0;
  }
  producedUnits = 0;
  while (readItem != nullptr) {
    // A chunk of 4096 bytes or units makes some hundreds of tokens.
    Poll(static_cast<std::uint32_t>(std::min(readItem->used, kXELBinChunk)) / 8 + 1);
    XELImportBin* item = readItem;
    switch (item->kind) {
      case kXELBinBytes:
        if (limit == 0 && elementMode == 0 && TokenizeBytesSideBySide()) {
          item = readItem;
          break;
        }
        if (!DecodeBytesAtReadPosition(limit, false)) return kTokenizeLimit;
        item = readItem;  // the decoding may have moved on into following chunks
        break;
      case kXELBinWide:
        for (; readOffset < item->used; ++readOffset) {
          if (LimitReached(limit)) return kTokenizeLimit;
          TokenizeChar(item->Units()[readOffset]);
        }
        break;
      case kXELBinControl: {
        FlushRun();
        // The producers' sub-codes are token kinds; a token keeps 5 bits of
        // its kind, so anything else is left empty for the clean-up.
        XELImportItem* token = AppendItem(item->subCode < 32 ? item->subCode : std::uint8_t{kXELItemEmpty});
        // A kind with a side record keeps its record's handle in the value:
        // it starts without one.
        if (!XELImportItem::HasLink(token->kind)) token->value = item->value;
        token->text = item->name;
        if (item->subCode == kXELItemEndOfPart) {
          readItem = item->next;
          readOffset = 0;
          if (readItem == nullptr) break;
          return kTokenizePart;
        }
        break;
      }
      case kXELBinData: {
        FlushRun();
        const std::uint32_t placement = item->value & 0xFF;
        if (placement == kXELBinDataRegister || placement == kXELBinDataPlace) {
          XELImportImage* picture = FindImage(item->name, 0);
          if (picture == nullptr) picture = AppendImage(item->name, 0, item->subCode);
          if (picture->size == 0 && item->used > 0) {
            picture->FreeData();
            picture->data = static_cast<std::uint8_t*>(XELAllocBlock(static_cast<std::size_t>(item->used)));
            std::memcpy(picture->data, item->buffer, static_cast<std::size_t>(item->used));
            picture->size = item->used;
            picture->capacity = static_cast<std::size_t>(item->used);
          }
          if (placement == kXELBinDataPlace) AppendItem(kXELItemPicture)->SetLink(picture);
        }
        break;
      }
      default:
        break;
    }
    if (readItem == nullptr) break;
    readItem = item->next;
    readOffset = 0;
  }
  FlushRun();
  readItem = nullptr;
  readOffset = 0;
  return kTokenizeFinished;
}

void XELImport::TokenizeItems(const XELSpellCheckCodepage* entry) {
  CloseOpenItem();
  ClearParse();
  SetEncoding(entry);
  // The read position is not used here; keep the caller's.
  XELImportBin* const savedItem = readItem;
  const std::int32_t savedOffset = readOffset;
  for (XELImportBin* item = firstOutput; item != nullptr; item = item->next) {
    if (item->kind == kXELBinBytes) {
      readItem = item;
      readOffset = 0;
      DecodeBytesAtReadPosition(0, true);
      item = readItem;
    } else if (item->kind == kXELBinWide) {
      for (std::int32_t i = 0; i < item->used; ++i) TokenizeCharAsElement(item->Units()[i]);
    }
  }
  readItem = savedItem;
  readOffset = savedOffset;
  FlushRunAsElement();
}
