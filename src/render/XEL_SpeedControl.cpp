/*
 * Measures reading speed between timed events, totals character widths while words are built, and
 * scales page-skin columns to the window. Each new event is linked to the one before it, and the
 * link enters a tree ordered by speed; deleting an event repairs the chain. Characters, words and
 * events sit in owning lists, and their destructors keep totals and links right before detaching,
 * so objects are removed simply by deleting them. Skin columns keep picture coordinates beside the
 * scaled ones.
 */
#include "XEL_SpeedControl.h"

#include <algorithm>
#include <cmath>

#include "platform/win/win_sync.h"

namespace {

// Compares instead of subtracting, since a difference of 0.4 cut to int would make two speeds look
// equal.
int CompareSpeed(void*, TBTreeItem* a, TBTreeItem* b) {
  const long double x = static_cast<XELSpeedControlLink*>(a)->Speed;
  const long double y = static_cast<XELSpeedControlLink*>(b)->Speed;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Rounds halves upwards (2.5 gives 3) and checks the limits before the cast, so a huge value
// cannot overflow the integer.
std::int32_t Clamp16(long double v, std::int32_t low) {
  const long double r = std::floor(v + 0.5L);
  if (r < low) return low;
  if (r > 65535) return 65535;
  return static_cast<std::int32_t>(r);
}

}  // namespace

// --- Reading speed ---------------------------------------------------------

XELSpeedControlLink::XELSpeedControlLink(XELSpeedControl* owner, XELSpeedControlEvent* earlier,
                                         XELSpeedControlEvent* later)
    : Owner(owner), Earlier(earlier), Later(later) {
  // Events with the same or a backward time count as one tick apart, which avoids a division by
  // zero. Speed must be set before Insert, because CompareSpeed reads it.
  Span = later->Time - earlier->Time;
  if (Span <= 0) Span = 1;
  Distance = later->Value - earlier->Value;
  Speed = static_cast<long double>(Distance) / static_cast<long double>(Span);
  earlier->LinkNext = this;
  later->LinkPrev = this;
  owner->Links.Insert(this);
}

XELSpeedControlLink::~XELSpeedControlLink() {
  if (Earlier && Earlier->LinkNext == this) Earlier->LinkNext = nullptr;
  if (Later && Later->LinkPrev == this) Later->LinkPrev = nullptr;
  Owner->Links.Remove(this);
}

XELSpeedControlEvent::~XELSpeedControlEvent() {
  auto* tracker = static_cast<XELSpeedControl*>(owner);
  XELSpeedControlLink* before = LinkPrev;
  XELSpeedControlLink* after = LinkNext;
  // A middle event's two links become one across the gap: values 0, 50, 60 at times 0, 10, 20 have
  // speeds 5 and 1, and dropping the middle leaves 60 / 20 = 3. The outer events are read first
  // because the deletes destroy the links that hold them.
  if (before && after) {
    XELSpeedControlEvent* earlier = before->Earlier;
    XELSpeedControlEvent* later = after->Later;
    delete before;
    delete after;
    new XELSpeedControlLink(tracker, earlier, later);
  } else {
    delete before;
    delete after;
  }
  Detach();
}

XELSpeedControl::XELSpeedControl() : Links(0, CompareSpeed, nullptr) {
  LastAverageTime = LastEstimateTime = win::QueryPerformanceCounter();
}

XELSpeedControl::~XELSpeedControl() {
  // Links first: the events' destructors would otherwise join neighbours.
  while (auto* link = static_cast<XELSpeedControlLink*>(Links.First())) delete link;
  XELOwnedList<XELSpeedControlEvent>::Clear();
}

void XELSpeedControl::Reset() {
  while (auto* link = static_cast<XELSpeedControlLink*>(Links.First())) delete link;
  while (last) delete last;
  EstimateCount = 0;
  EstimateSum = 0;
  Estimate = -1;
  LastAverageTime = LastEstimateTime = win::QueryPerformanceCounter();
}

void XELSpeedControl::AddEvent(std::int32_t value) {
  AddEventAt(value, win::QueryPerformanceCounter());
}

void XELSpeedControl::AddEventAt(std::int32_t value, std::int64_t time) {
  // Read before Append, which makes the new event the last.
  XELSpeedControlEvent* previous = last;
  XELSpeedControlEvent& e = Append();
  e.Value = value;
  e.Time = time;
  if (previous) new XELSpeedControlLink(this, previous, &e);
}

// --- Line building buffer --------------------------------------------------

XELReformatTextChar::~XELReformatTextChar() {
  // Takes back exactly what AddChar added, so Kerning must not change while the word holds
  // characters.
  if (auto* word = static_cast<XELReformatTextWord*>(owner)) word->Width -= std::max(word->Kerning + Width, 1);
  Detach();
}

XELReformatTextWord::~XELReformatTextWord() {
  // The characters go first, as their destructors still write to this word's Width.
  Clear();
  Detach();
}

void XELReformatTextWord::Clear() {
  while (XELOwnedList<XELReformatTextChar>::first) delete XELOwnedList<XELReformatTextChar>::first;
}

XELReformatText* XELReformatTextWord::Buffer() const {
  return static_cast<XELReformatText*>(owner);
}

XELReformatTextChar& XELReformatTextWord::AddChar(char16_t unit, std::int32_t width, std::int64_t position,
                                                  std::uint8_t style) {
  XELReformatTextChar& c = XELOwnedList<XELReformatTextChar>::Append();
  const XELReformatText* buffer = Buffer();
  c.Unit = unit;
  // The widened value is stored so that the destructor subtracts the same amount: minimum 8, width
  // 5 and kerning -2 store 8 and add 6.
  c.Width = buffer ? std::max(width, buffer->MinCharWidth) : width;
  c.Position = position;
  c.Style = style;
  Width += std::max(Kerning + c.Width, 1);
  return c;
}

void XELReformatText::Clear() {
  while (last) delete last;
}

// --- Page-skin columns -----------------------------------------------------

XELSkinColumn* XELSkinColumnObject::Skin() const {
  return static_cast<XELSkinColumn*>(owner);
}

namespace {
double Ratio(std::int32_t window, std::int32_t picture) {
  return static_cast<double>(static_cast<long double>(window) / static_cast<long double>(picture));
}
}  // namespace

std::int32_t XELSkinColumnObject::ScaledTextWidth(std::int32_t windowWidth) const {
  const XELSkinColumn* s = Skin();
  return Clamp16(s->TextWidth * Ratio(windowWidth, s->PictureWidth), 1);
}

std::int32_t XELSkinColumnObject::ScaledLeft(std::int32_t windowWidth) const {
  return Clamp16(Left * Ratio(windowWidth, Skin()->PictureWidth), 0);
}

std::int32_t XELSkinColumnObject::ScaledTop(std::int32_t windowHeight) const {
  return Clamp16(Top * Ratio(windowHeight, Skin()->PictureHeight), 0);
}

// Sizes stay at 1 or more, while positions may be 0.
std::int32_t XELSkinColumnObject::ScaledHeight(std::int32_t windowHeight) const {
  return Clamp16(Height * Ratio(windowHeight, Skin()->PictureHeight), 1);
}

XELSkinColumnObject& XELSkinColumn::AddColumn(std::int32_t left, std::int32_t top, std::int32_t height) {
  XELSkinColumnObject& c = Append();
  c.Left = c.ScaledLeftValue = left;
  c.Top = c.ScaledTopValue = top;
  c.Height = c.ScaledHeightValue = height;
  return c;
}

void XELSkinColumn::Assign(const XELSkinColumn& other) {
  // Clearing first would delete the very columns to be copied.
  if (&other == this) return;
  Clear();
  PictureWidth = other.PictureWidth;
  PictureHeight = other.PictureHeight;
  TextWidth = other.TextWidth;
  ScaledTextWidthValue = other.ScaledTextWidthValue;
  for (auto* c = other.first; c; c = c->next) {
    XELSkinColumnObject& copy = AddColumn(c->Left, c->Top, c->Height);
    copy.ScaledLeftValue = c->ScaledLeftValue;
    copy.ScaledTopValue = c->ScaledTopValue;
    copy.ScaledHeightValue = c->ScaledHeightValue;
  }
}

void XELSkinColumn::Scale(std::int32_t windowWidth, std::int32_t windowHeight) {
  // A skin always has a picture; an empty one leaves the values as they are.
  if (PictureWidth <= 0 || PictureHeight <= 0) return;
  const double sx = Ratio(windowWidth, PictureWidth), sy = Ratio(windowHeight, PictureHeight);
  ScaledTextWidthValue = Clamp16(TextWidth * sx, 1);
  // Works from the picture coordinates each time, so repeated resizing adds up no rounding errors:
  // Left 101 at half size gives 50.5, stored as 51.
  for (auto* c = first; c; c = c->next) {
    c->ScaledLeftValue = Clamp16(c->Left * sx, 0);
    c->ScaledTopValue = Clamp16(c->Top * sy, 0);
    c->ScaledHeightValue = Clamp16(c->Height * sy, 1);
  }
}
