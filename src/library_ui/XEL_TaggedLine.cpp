/*
 * Turns a run of text atoms into one string with inline tags, and such a string back into atoms.
 * Loading pulls atoms from the reader until it reports none, noting where the selection falls in
 * the string. Parsing writes atoms to a stream, whose bytes are returned with a word count. Both
 * directions share the style table and the "<lt>" and "<gt>" escapes. Tabs never enter the string:
 * they become the indent flag, which has to be handed to parsing for the tab to return.
 */
#include "XEL_TaggedLine.h"

#include "XELChars.h"
#include "XEL_Files.h"
#include "XEL_TextAtom.h"

namespace {

// Styles 0-10 by number.
const char16_t* const kStyleTags[] = {u"<b>", u"</b>", u"<i>",      u"</i>",   u"<u>", u"</u>",
                                      u"<s>", u"</s>", u"<stanza>", u"</url>", u"<p>"};
// The index in the table is the style number held in the atom, so reordering entries changes the
// meaning of existing atoms. The count has to match the array.
constexpr std::int32_t kStyleTagCount = 11;

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (XELToUpper(a[i]) != XELToUpper(b[i])) return false;
  return true;
}

// The tag at `at` (a "<"): up to and including the first ">" or "=", or to
// the end of the text.
std::size_t SkipTagName(const std::u16string& text, std::size_t at) {
  std::size_t i = at + 1;
  while (i < text.size() && text[i] != u'>' && text[i] != u'=') ++i;
  // An unterminated tag runs to the end of the text and matches no known name, since those all end
  // in ">" or "=".
  return i < text.size() ? i + 1 : i;
}

// Decimal digits right after the "=" followed by ">"; the position after
// the ">", or 0 when there is no such number.
std::size_t ParseTagNumber(const std::u16string& text, std::size_t at, std::uint32_t& number) {
  std::size_t i = at;
  number = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') number = number * 10 + (text[i++] - u'0');
  // At least one digit and the closing ">" are required: "<url=>" and "<url=12x>" both fail.
  if (i == at || i >= text.size() || text[i] != u'>') return 0;
  return i + 1;
}

// A tag accepted here needs its own branch in XELParseTaggedText; without one the position there
// would not advance and the loop would not end.
bool IsEditorTag(std::u16string_view tag) {
  if (SameNoCase(tag, u"<split>") || SameNoCase(tag, u"<url=") || SameNoCase(tag, u"<image=")) return true;
  for (const char16_t* t : kStyleTags)
    if (SameNoCase(tag, t)) return true;
  return false;
}

}  // namespace

XELTaggedText XELLoadTaggedLine(XELTextAtomRead& reader, std::int64_t selectionStart, std::int64_t selectionEnd) {
  XELTaggedText out;
  std::u16string& t = out.text;
  std::int32_t previous = kAtomNone;
  for (std::int32_t kind = reader.Next(true); kind != kAtomNone; kind = reader.Next(true)) {
    switch (kind) {
      case kAtomText: {
        const std::int64_t at = reader.lastAtomStart;
        if (at == selectionStart) out.selectionStart = static_cast<std::int32_t>(t.size());
        // Adjacent text atoms would otherwise read back as one word: "ab" and "cd" become
        // "ab<split>cd". A selection starting at the second atom begins before the tag.
        if (previous == kAtomText) t += u"<split>";
        for (char16_t c : reader.text.View()) {
          if (c == u'\t')
            out.indent = true;
          else if (c == u'<')
            t += u"<lt>";
          else if (c == u'>')
            t += u"<gt>";
          else
            t += c;
        }
        if (at == selectionEnd) out.selectionEnd = static_cast<std::int32_t>(t.size());
        break;
      }
      case kAtomSpaces:
        t.append(static_cast<std::size_t>(std::max(reader.countOrLength, 0)), u' ');
        break;
      case kAtomParagraphEnd:
        t += u"\r\n";
        break;
      case kAtomStyle:
        if (reader.styleOrType >= 0 && reader.styleOrType < kStyleTagCount) t += kStyleTags[reader.styleOrType];
        break;
      case kAtomObject:
        if (reader.styleOrType == kAtomObjectLink || reader.styleOrType == kAtomObjectPicture) {
          // The number is little-endian and missing bytes count as zero, so the bytes 2C 01 give
          // 300.
          std::uint32_t n = 0;
          for (std::size_t k = 0; k < 4 && k < reader.objectData.size(); ++k)
            n |= static_cast<std::uint32_t>(reader.objectData[k]) << (8 * k);
          t += reader.styleOrType == kAtomObjectLink ? u"<url=" : u"<image=";
          for (char c : std::to_string(n)) t += static_cast<char16_t>(c);
          t += u'>';
        }
        break;
      default:
        break;
    }
    previous = kind;
  }
  return out;
}

XELParsedLine XELParseTaggedText(const std::u16string& text, bool indent) {
  XELParsedLine result;
  XELStream stream(4096);
  XELTextAtomWritePatch writer(&stream);
  auto putText = [&](const std::u16string& run) {
    writer.Put(kAtomText, 0, static_cast<std::int32_t>(run.size()), run.data());
  };
  // Tells whether a closing paragraph end is still owed. Empty text gets one, but "a\r\n" gets no
  // second; a style or well-formed object after the line break does not ask for another.
  bool paragraphPending = true;
  bool firstWord = true;
  std::size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c == u' ') {
      std::size_t end = i;
      while (end < text.size() && text[end] == u' ') ++end;
      writer.Put(kAtomSpaces, 0, static_cast<std::int32_t>(end - i), nullptr);
      paragraphPending = true;
      i = end;
      continue;
    }
    // Other control characters are dropped, so "\r\n" gives a single paragraph end.
    if (c < 0x20) {
      if (c == u'\n') {
        writer.Put(kAtomParagraphEnd, 0, 0, nullptr);
        paragraphPending = false;
      }
      ++i;
      continue;
    }
    std::u16string word;
    std::size_t tagStart = std::u16string::npos, tagEnd = 0;
    while (i < text.size() && text[i] > 0x20) {
      if (text[i] != u'<') {
        word += text[i++];
        continue;
      }
      const std::size_t end = SkipTagName(text, i);
      const std::u16string_view tag(text.data() + i, end - i);
      if (SameNoCase(tag, u"<lt>")) {
        word += u'<';
        i = end;
      } else if (SameNoCase(tag, u"<gt>")) {
        word += u'>';
        i = end;
      } else if (IsEditorTag(tag)) {
        // The position stays on the tag: a word collected before it is written first, and the next
        // pass meets the tag again with an empty word.
        tagStart = i;
        tagEnd = end;
        break;
      } else {
        // Not a tag of the editor: the "<" is kept as a character and the
        // word goes on, so that nothing the user typed is lost.
        word += text[i++];
      }
    }
    if (!word.empty()) {
      if (firstWord) {
        firstWord = false;
        // The tab joins the first word even when spaces or tags precede it.
        if (indent) word.insert(word.begin(), u'\t');
      }
      putText(word);
      paragraphPending = true;
      ++result.words;
      continue;
    }
    // A tag stands here.
    const std::u16string_view tag(text.data() + tagStart, tagEnd - tagStart);
    if (SameNoCase(tag, u"<split>")) {
      i = tagEnd;
      continue;
    }
    std::int32_t style = -1;
    for (std::int32_t s = 0; s < kStyleTagCount; ++s)
      if (SameNoCase(tag, kStyleTags[s])) style = s;
    if (style >= 0) {
      writer.Put(kAtomStyle, style, 0, nullptr);
      i = tagEnd;
      continue;
    }
    const bool link = SameNoCase(tag, u"<url=");
    if (link || SameNoCase(tag, u"<image=")) {
      std::uint32_t number = 0;
      if (const std::size_t after = ParseTagNumber(text, tagEnd, number); after != 0) {
        std::uint8_t data[4];
        // The fewest bytes that hold the number: 300 takes two, and 0 still takes one.
        std::int32_t length = number < 0x100 ? 1 : number < 0x10000 ? 2 : number < 0x1000000 ? 3 : 4;
        for (std::int32_t k = 0; k < 4; ++k) data[k] = static_cast<std::uint8_t>(number >> (8 * k));
        writer.Put(kAtomObject, link ? kAtomObjectLink : kAtomObjectPicture, length, data);
        i = after;
      } else {
        // Without a valid number the tag's name becomes literal text, and what follows the "=" is
        // parsed as ordinary input.
        putText(std::u16string(tag));
        paragraphPending = true;
        i = tagEnd;
      }
      continue;
    }
  }
  if (paragraphPending) writer.Put(kAtomParagraphEnd, 0, 0, nullptr);
  result.atoms.resize(static_cast<std::size_t>(stream.Length()));
  if (!result.atoms.empty()) stream.Read(result.atoms.data(), 0, static_cast<std::int32_t>(result.atoms.size()));
  return result;
}
