// The clean-up pass of markup documents: tags to handlers, comments away,
// references of body words decoded, white space folded as a browser folds
// it, and the part's open elements, nested headings and runs of line
// breaks settled. Every step walks the part once.
#include <algorithm>
#include <string>
#include <string_view>

#include "XEL_Import.h"

namespace {

bool IsContent(std::uint8_t kind) {
  return kind == kXELItemWord || kind == kXELItemSpace || kind == kXELItemLineBreak || kind == kXELItemTab ||
         kind == kXELItemPicture;
}

bool IsControl(const XELImportItem* item, std::uint8_t code) {
  return item->kind == kXELItemControl && item->value == code;
}

}  // namespace

void XELImport::InsertTitleRun(XELImportItem* before, const XELWideString& text) {
  InsertControlBefore(before, kXELCodeDocTitleOn);
  InsertItemBefore(before, kXELItemWord)->text = text;
  InsertControlBefore(before, kXELCodeDocTitleOff);
  InsertItemBefore(before, kXELItemLineBreak);
}

namespace {

// Replaces a body word holding a reference by the words and spaces of its
// decoded text; returns false when nothing changed.
bool DecodeWord(XELImport& engine, XELImportItem* word) {
  const std::u16string_view text = word->text.View();
  const std::size_t start = text.find(u'&');
  if (start == std::u16string_view::npos) return false;
  std::u16string decoded;
  engine.DecodeReferencesInto(text, start, false, decoded);
  if (decoded == text) return false;
  std::size_t p = 0;
  while (p < decoded.size()) {
    std::size_t q = p;
    if (decoded[p] == u' ') {
      while (q < decoded.size() && decoded[q] == u' ') ++q;
      engine.InsertItemBefore(word, kXELItemSpace)->value = static_cast<std::uint32_t>(q - p);
    } else {
      while (q < decoded.size() && decoded[q] != u' ') ++q;
      engine.InsertItemBefore(word, kXELItemWord)->text = XELWideString(decoded.substr(p, q - p));
    }
    p = q;
  }
  delete word;
  return true;
}

}  // namespace

// Closes what the part left open: the style classes (their styles restored
// and a code 24 with the element's name), the open elements, and a PRE that
// never closed, which must not make the following parts preformatted.
static void CloseOpenAtEndOfPart(XELImport& engine, XELImportItem* endOfPart) {
  engine.preformatted = 0;
  for (XELImportClass* open = engine.lastClass; open != nullptr;) {
    XELImportClass* outer = open->prev;
    if (!open->classText.IsEmpty() || open->state != nullptr) {
      if (XELImportStyleState* state = open->state) {
        XELImportItem* restore = engine.InsertItemBefore(endOfPart, kXELItemStyleRestore);
        restore->SetLink(state);
        state->restoreToken = restore;
        state->openTag = nullptr;
        open->state = nullptr;
      }
      if (!open->tagName.IsEmpty()) engine.InsertControlBefore(endOfPart, kXELCodeClassClose, open->tagName);
    }
    delete open;
    open = outer;
  }
  while (engine.lastStyle != nullptr) delete engine.lastStyle;  // with its marker
}

void XELImport::NormaliseMarkup() {
  XELImportItem* const start = partStart != nullptr ? partStart : firstItem;
  if (start == nullptr) return;
  // The item before the part survives the pass; the part's first item may not.
  XELImportItem* const before = start->prev;
  const auto first = [&] { return before != nullptr ? before->next : firstItem; };

  XELImportItem* item = start;
  std::u16string scratch;  // a plain tag's text, its room kept from tag to tag
  inTagWalk = true;
  tagEndMissing = commentEndMissing = false;
  while (item != nullptr) {
    Poll();
    XELImportItem* following = item->next;
    switch (item->kind) {
      case kXELItemWord: {
        const std::u16string_view text = item->text.View();
        if (text.size() >= 4 && text.substr(0, 4) == u"<!--") {
          following = DeleteComment(item);
        } else if (text.size() >= 2 && text[0] == u'<') {
          XELImportItem* end = nullptr;
          tagStartItem = item;
          if (FindTagEndItem(end) && end != nullptr) {
            following = end->next;
            const std::u16string_view name = text.substr(1, text.size() - (item == end ? 2 : 1));
            XELWideString tagText;
            // Most tags are one word without a blank ("<p>", "</em>"): their
            // text is the word with its spaces, and the attribute reader,
            // which starts after the first blank, finds no ID or NAME in it.
            const bool plain =
                item == end && std::none_of(text.begin(), text.end(), [](char16_t unit) { return unit <= u' '; });
            if (plain) {
              scratch.assign(text).append(item->SpacesAfter(), u' ');
              tagText = XELWideString(scratch);
              sourceText = nullptr;
              sourceLength = sourcePos = 0;
            } else {
              GatherText(item, end, tagText, TextDecoding::kRaw);
            }
            // The anchors of ID and NAME stand in front of the tag, where
            // its handler's own insertions follow them.
            if (!name.empty() && name[0] != u'/') {
              if (plain)
                SetSource(tagText);
              else
                AddIdAnchors(item, end, tagText);
            }
            DispatchTag(item, end, tagText, XELWideString(name));
          }  // a "<" whose tag never ends stays a word
        } else {
          DecodeWord(*this, item);
        }
        break;
      }
      case kXELItemSpace: {
        // A run longer than a token's count holds stays in pieces.
        while (item->prev != nullptr && item->prev->kind == kXELItemSpace &&
               std::uint32_t{item->value} + item->prev->value <= XELImportItem::kMaxValue) {
          item->value += item->prev->value;
          delete item->prev;
        }
        if (preformatted == 0) {
          if (item->value > 1) item->value = 1;
          const XELImportItem* previous = PreviousContentItem(item);
          if (previous != nullptr && previous->kind == kXELItemLineBreak) delete item;
        }
        break;
      }
      case kXELItemLineBreak: {
        if (preformatted == 0) {
          const XELImportItem* previous = PreviousContentItem(item);
          if (previous == nullptr || previous->kind != kXELItemSpace) InsertItemBefore(item, kXELItemSpace)->value = 1;
          delete item;
        }
        break;
      }
      case kXELItemFileStart: {
        partName = item->text.Wide();
        const std::u16string_view name = partName.View();
        const std::size_t slash = name.rfind(u'/');
        partFolder = slash == std::u16string_view::npos ? XELWideString() : XELWideString(name.substr(0, slash + 1));
        RegisterLinkTarget(item);
        break;
      }
      case kXELItemEndOfPart:
        tagEndMissing = commentEndMissing = false;
        CloseOpenAtEndOfPart(*this, item);
        partName.Clear();
        partFolder.Clear();
        break;
      default:
        break;
    }
    item = following;
  }
  inTagWalk = tagEndMissing = commentEndMissing = false;
  while (lastStyle != nullptr) delete lastStyle;

  // One more walk settles the rest, as three walks one after the other
  // would: (1) only the outermost heading range keeps its codes; (2) no
  // empty items, and no blanks before a line break; (3) no line break at the
  // start of a part, and at most two together. Step 1 touches codes only.
  // Step 2 deletes the spaces in front of a line break back to the word or
  // line break before it, so the items before a word or a line break are
  // settled once step 2 has passed it: step 3 follows behind, over the items
  // up to each word and line break. A line break step 3 drops stays until
  // step 3 has passed the next one, so that step 2's walk back from there
  // stops at it as it would have before step 3 ran.
  std::int32_t depth = 0;
  const XELImportItem* last = nullptr;        // the last content item kept
  const XELImportItem* beforeLast = nullptr;  // the one kept before it
  XELImportItem* settled = nullptr;           // the last word or line break step 3 passed
  bool dropSettled = false;                   // whether step 3 dropped it
  const auto settle = [&](XELImportItem* through) {
    XELImportItem* const previous = settled;
    const bool dropPrevious = dropSettled;
    dropSettled = false;
    for (XELImportItem* walk = previous != nullptr ? previous->next : first(); walk != nullptr; walk = walk->next) {
      if (walk->kind == kXELItemEndOfPart) {
        last = beforeLast = nullptr;
      } else if (IsContent(walk->kind)) {
        if (walk->kind == kXELItemLineBreak &&
            (last == nullptr ||
             (last->kind == kXELItemLineBreak && (beforeLast == nullptr || beforeLast->kind == kXELItemLineBreak)))) {
          dropSettled = true;  // only `through` is a line break here
        } else {
          beforeLast = last;
          last = walk;
        }
      }
      if (walk == through) break;
    }
    if (dropPrevious) delete previous;
    settled = through;
  };
  for (XELImportItem* walk = first(); walk != nullptr;) {
    Poll();
    XELImportItem* next = walk->next;
    if (IsControl(walk, kXELCodeHeadingOn)) {
      if (depth++ > 0) delete walk;
    } else if (IsControl(walk, kXELCodeHeadingOff)) {
      if (depth == 0 || --depth > 0) delete walk;
    } else if (walk->kind == kXELItemEmpty) {
      delete walk;
    } else if (walk->kind == kXELItemLineBreak || walk->kind == kXELItemWord) {
      if (walk->kind == kXELItemLineBreak) {
        XELImportItem* back = PreviousContentItem(walk);
        while (back != nullptr && back->kind != kXELItemWord && back->kind != kXELItemLineBreak) {
          XELImportItem* earlier = PreviousContentItem(back);
          if (back->kind == kXELItemSpace) delete back;
          back = earlier;
        }
      }
      settle(walk);
    }
    walk = next;
  }
  settle(nullptr);
  if (partStart != nullptr) partStart = first();
}
