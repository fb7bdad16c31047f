// The second pass: list entries get their bullet or number, the styles of
// a class are put back where the class ends, every pair of style codes is
// drawn tight around the text it covers, and anchors move onto the text
// they name.
#include <string>

#include "XEL_Import.h"

namespace {

bool IsCode(const XELImportItem* item, std::uint8_t code) {
  return item->kind == kXELItemControl && item->value == code;
}

void ClearNumbers(XELImport& engine) {
  while (engine.lastNumber != nullptr) delete engine.lastNumber;
}

// Gives the list entries their marks, an item at a time; notes the control
// codes below 64 that the part holds (bit n for code n), the style codes all
// counted as present when a style restore may add them, and whether it holds
// an anchor.
class ListMarks {
 public:
  explicit ListMarks(XELImport& engine) : engine_(engine) { ClearNumbers(engine_); }
  ~ListMarks() { ClearNumbers(engine_); }
  ListMarks(const ListMarks&) = delete;
  ListMarks& operator=(const ListMarks&) = delete;

  // True when the item was a list code, now deleted.
  bool Step(XELImportItem* item) {
    if (item->kind == kXELItemAnchor) anchors = true;
    if (item->kind == kXELItemStyleRestore) present |= 0x1FE;
    if (item->kind != kXELItemControl) return false;
    if (item->value < 64) present |= std::uint64_t{1} << item->value;
    if (item->value < kXELCodeBulletsOn || item->value > kXELCodeListEntry) return false;
    XELImportNumber* inner = engine_.lastNumber;
    switch (item->value) {
      case kXELCodeBulletsOn:
        engine_.AppendNumber()->counter = -1;
        break;
      case kXELCodeBulletsOff:
        if (inner != nullptr && inner->counter == -1) delete inner;
        break;
      case kXELCodeNumbersOn:
        engine_.AppendNumber()->counter = 0;
        break;
      case kXELCodeNumbersOff:
        if (inner != nullptr && inner->counter >= 0) delete inner;
        break;
      default:  // an entry
        if (inner != nullptr) {
          std::u16string mark;
          if (inner->counter < 0) {
            mark = u"\u2022 ";
          } else {
            ++inner->counter;
            for (char digit : std::to_string(inner->counter)) mark.push_back(static_cast<char16_t>(digit));
            mark += u". ";
          }
          engine_.InsertItemBefore(item, kXELItemWord)->text = XELWideString(mark);
        }
        break;
    }
    delete item;
    return true;
  }

  std::uint64_t present = 0;
  bool anchors = false;

 private:
  XELImport& engine_;
};

std::uint32_t StyleBitOfCode(std::uint32_t code, bool& on) {
  on = (code & 1) != 0;
  switch (code) {
    case kXELCodeBoldOn:
    case kXELCodeBoldOff:
      return kXELStyleBold;
    case kXELCodeItalicOn:
    case kXELCodeItalicOff:
      return kXELStyleItalic;
    case kXELCodeUnderlineOn:
    case kXELCodeUnderlineOff:
      return kXELStyleUnderline;
    case kXELCodeStrikeOn:
    case kXELCodeStrikeOff:
      return kXELStyleStrike;
    default:
      return 0;
  }
}

bool IsPairContent(std::uint8_t kind) {
  return kind == kXELItemWord || kind == kXELItemSpace || kind == kXELItemTab;
}

bool IsAnchorTarget(std::uint8_t kind) {
  return kind == kXELItemWord || kind == kXELItemSpace || kind == kXELItemPicture;
}

}  // namespace

namespace {

// The style codes in force along the walk: a style save keeps them in its
// state, and a style restore becomes the codes that bring back the saved
// ones for the state's styles.
class StyleStates {
 public:
  explicit StyleStates(XELImport& engine) : engine_(engine) {}

  // Returns the item to go on with: the codes a restore became are walked
  // too, as they change the styles in force.
  XELImportItem* Step(XELImportItem* item) {
    XELImportItem* following = item->next;
    switch (item->kind) {
      case kXELItemEndOfPart:
        flags_ = 0;
        break;
      case kXELItemControl: {
        bool on = false;
        if (const std::uint32_t bit = StyleBitOfCode(item->value, on)) flags_ = on ? flags_ | bit : flags_ & ~bit;
        break;
      }
      case kXELItemStyleSave:
        if (XELImportStyleState* state = item->State()) state->styleFlags = flags_;
        break;
      case kXELItemStyleRestore: {
        if (XELImportStyleState* state = item->State()) {
          const std::uint32_t differing = (flags_ ^ state->styleFlags) & state->styleBits;
          engine_.InsertStyleRestore(item, differing, state->styleFlags);
          // The restore codes follow; the state itself stays with its save item.
          state->restoreToken = nullptr;
          item->SetLink(nullptr);
        }
        following = item->next;
        delete item;
        break;
      }
      default:
        break;
    }
    return following;
  }

 private:
  XELImport& engine_;
  std::uint32_t flags_ = 0;
};

}  // namespace

void XELImport::ResolveStyleStates() {
  StyleStates states(*this);
  for (XELImportItem* item = partStart != nullptr ? partStart : firstItem; item != nullptr;) {
    Poll();
    item = states.Step(item);
  }
}

void XELImport::TightenCodePair(std::uint8_t opening, std::uint8_t closing) {
  XELImportItem* item = partStart != nullptr ? partStart : firstItem;
  while (item != nullptr) {
    Poll();
    if (!IsCode(item, opening)) {
      item = item->next;
      continue;
    }
    XELImportItem* opener = item;
    XELImportItem* closer = nullptr;
    XELImportItem* firstContent = nullptr;
    XELImportItem* lastContent = nullptr;
    for (XELImportItem* scan = opener->next; scan != nullptr;) {
      XELImportItem* following = scan->next;
      if (IsPairContent(scan->kind)) {
        if (firstContent == nullptr) firstContent = scan;
        lastContent = scan;
      } else if (IsCode(scan, opening)) {
        delete scan;
      } else if (IsCode(scan, closing)) {
        closer = scan;
        break;
      }
      scan = following;
    }
    if (closer == nullptr) closer = InsertControlBefore(nullptr, closing);
    if (firstContent == nullptr) {
      XELImportItem* after = closer->next;
      delete opener;
      delete closer;
      item = after;
      continue;
    }
    if (opener->next != firstContent) {
      delete opener;
      InsertControlBefore(firstContent, opening);
    }
    if (lastContent->next != closer) {
      delete closer;
      // After a word's own spaces too: they are content of the pair.
      closer = InsertControlBefore(lastContent->next, closing);
    }
    item = closer->next;
  }
}

void XELImport::ResolveListsAndStyles() {
  XELImportItem* const first = partStart != nullptr ? partStart : firstItem;
  if (first == nullptr) return;
  XELImportItem* const before = first->prev;
  const auto start = [&] { return before != nullptr ? before->next : firstItem; };
  const bool keepStart = partStart != nullptr;

  // The list marks and the style states in one walk: a list code is no
  // style code, and the codes a restore becomes are below 64 and counted as
  // present for it already.
  std::uint64_t present = 0;
  bool anchors = false;
  {
    ListMarks marks(*this);
    StyleStates states(*this);
    for (XELImportItem* item = first; item != nullptr;) {
      Poll();
      XELImportItem* following = item->next;
      item = marks.Step(item) ? following : states.Step(item);
    }
    present = marks.present;
    anchors = marks.anchors;
  }
  if (keepStart) partStart = start();
  static constexpr std::uint8_t kPairs[][2] = {
      {kXELCodeBoldOn, kXELCodeBoldOff},           {kXELCodeItalicOn, kXELCodeItalicOff},
      {kXELCodeUnderlineOn, kXELCodeUnderlineOff}, {kXELCodeStrikeOn, kXELCodeStrikeOff},
      {kXELCodeHeadingOn, kXELCodeHeadingOff},     {kXELCodeFbTitleOn, kXELCodeFbTitleOff},
      {kXELCodeHeadingOn, kXELCodeHeadingOff},     {kXELCodeStanzaOn, kXELCodeStanzaOff}};
  for (const auto& pair : kPairs) {
    // A pair whose opener the part lacks has nothing to tighten: skip its walk.
    if ((present & (std::uint64_t{1} << pair[0])) == 0) continue;
    TightenCodePair(pair[0], pair[1]);
    if (keepStart) partStart = start();
  }

  // Anchors: every run of anchors moves in front of the text that follows
  // it. One walk: a run is collected until its target turns up. The code
  // pairs move no anchor in or out of the part: without one, no walk.
  XELImportItem* runStart = nullptr;  // first anchor of the pending run
  for (XELImportItem* item = anchors ? start() : nullptr; item != nullptr;) {
    Poll();
    XELImportItem* following = item->next;
    if (item->kind == kXELItemAnchor) {
      if (runStart == nullptr) runStart = item;
    } else if (item->kind == kXELItemEndOfPart) {
      runStart = nullptr;
    } else if (runStart != nullptr && IsAnchorTarget(item->kind)) {
      // Anchors already in a block right in front of the text stay; the
      // others go in front of that block, in their order.
      XELImportItem* stop = item;
      while (stop->prev != nullptr && stop->prev->kind == kXELItemAnchor && stop != runStart) stop = stop->prev;
      // The moved anchors land in front of `stop`, after the last item of
      // the old range, so the walk ends with that item.
      XELImportItem* const lastOld = stop->prev;
      for (XELImportItem* anchor = runStart; stop != runStart;) {
        XELImportItem* next = anchor->next;
        const bool done = anchor == lastOld;
        if (anchor->kind == kXELItemAnchor) {
          XELImportItem* moved = InsertItemBefore(stop, kXELItemAnchor);
          moved->text = anchor->text;
          if (XELImportUrl* target = anchor->Url()) {
            anchor->SetLink(nullptr);
            moved->SetLink(target);
            target->token = moved;
          }
          delete anchor;
        }
        if (done) break;
        anchor = next;
      }
      runStart = nullptr;
    }
    item = following;
  }
  if (keepStart) partStart = start();
}
