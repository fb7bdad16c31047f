// The touch buttons: a column of large buttons at the right edge of the
// reading surface, each showing a short text and, when touched, sending its
// keyboard shortcut to the surface as if the key had been pressed. Also the
// page of the options panel that edits the list.
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

#include "TQV_Main.h"
#include "TQV_Options.h"
#include "TQV_TelePrompter.h"
#include "TXELScroll.h"
#include "XEL_Desktop.h"
#include "XEL_OptionPages.h"
#include "XEL_PrintEngine.h"
#include "XEL_PrintVclCanvas.h"
#include "library_ui/XEL_LibraryCommands.h"
#include "platform/vcl/vcl_keys.h"

namespace {

// The tool bar's colour, behind the buttons and their texts.
constexpr vcl::TColor kTouchColumnColor = 0x404020;
constexpr vcl::TColor kTouchTextColor = 0xC8C8C8;

using optpanel::TEdit;
using optpanel::TRadioGroup;

// The page's controls, found by name (they are made by BindTouchPage).
template <typename T>
T* Control(QWidget* page, const char* name) {
  // Callers use the result without a test for null, so the name must be exactly the one set in
  // BindTouchPage.
  return page->findChild<T*>(QString::fromLatin1(name));
}

QString ShortCutText(std::int32_t shortCut) {
  return QString::fromStdU16String(XELShortCutToText(static_cast<win::TShortCut>(shortCut)));
}

// The shortcut box takes the key pressed in it as the button's shortcut and
// shows it. The key stays in the box: passed on, a key the box does not type
// (Page Down, F5 ...) would also run the reader's command behind it.
class ShortCutKeys : public QObject {
 public:
  // The main window becomes the parent and frees the filter, which BindTouchPage creates without
  // keeping a pointer.
  explicit ShortCutKeys(TQV_Main& main) : QObject(&main), main_(main) {}

 protected:
  // A key comes by twice: first as ShortcutOverride, which is claimed, then as KeyPress, which is
  // turned into a shortcut for the button of the current row. Other events, and those that come
  // while TouchEditUpdating is set, pass through.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool press = event->type() == QEvent::KeyPress;
    if ((!press && event->type() != QEvent::ShortcutOverride) || main_.TouchEditUpdating)
      return QObject::eventFilter(watched, event);
    auto* k = static_cast<QKeyEvent*>(event);
    // Tab still moves on to the next control.
    if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && (k->modifiers() & Qt::ControlModifier) == 0)
      return QObject::eventFilter(watched, event);
    // Offered to the shortcuts first: the box wants every key itself.
    if (!press) {
      // Accepting this event makes Qt deliver the key as an ordinary KeyPress instead of
      // triggering a shortcut of the program.
      event->accept();
      return true;
    }
    const Qt::KeyboardModifiers m = k->modifiers();
    // The Qt key code is the same for a digit on the keypad and one in the main row; the flag
    // tells them apart.
    const std::uint16_t vk = vcl::VirtualKeyFromQtKey(k->key(), (m & Qt::KeypadModifier) != 0);
    auto* list = static_cast<QTreeWidget*>(
        main_.PanelOptions->QV_TabSheetTouch->findChild<QTreeWidget*>(QStringLiteral("TntListViewTouch")));
    QTreeWidgetItem* row = list != nullptr ? list->currentItem() : nullptr;
    // Without a matching virtual key or a current row the shortcut stays as it was, but the key is
    // still consumed.
    if (vk == 0 || row == nullptr) return true;
    std::uint8_t shift = 0;
    if (m & Qt::ShiftModifier) shift |= vcl::ssShift;
    if (m & Qt::ControlModifier) shift |= vcl::ssCtrl;
    if (m & Qt::AltModifier) shift |= vcl::ssAlt;
    // ShowTouchButtons stores the address of the button in the row under UserRole; the row does
    // not own it.
    auto* button = static_cast<XELTouchButtonItem*>(row->data(0, Qt::UserRole).value<void*>());
    button->shortcut = vcl::ShortCut(vk, shift);
    // This rebuilds the list, so `row` no longer exists afterwards; only `button` may be used from
    // here on.
    main_.ShowTouchButtons(button, false);
    if (auto* box = qobject_cast<QLineEdit*>(watched)) {
      main_.TouchEditUpdating = true;
      box->setText(ShortCutText(button->shortcut));
      main_.TouchEditUpdating = false;
    }
    return true;
  }

 private:
  TQV_Main& main_;
};

}  // namespace

// --- The column ---------------------------------------------------------------

QRect TQV_Main::TouchColumnRect() const {
  // The column lies to the right of the text and both bars. With a view of 800 and bars of 10 and
  // 12, it starts at x = 822.
  return QRect(ViewWidth + View.CursorBarWidth + View.PositionBarWidth, 0, View.TouchPanelWidth, ViewHeight);
}

// Fills the column's background on the surface, and on the teleprompter's canvas when that is
// shown, then draws the buttons over it. The tracked button is drawn hot, so a repaint keeps the
// highlight.
void TQV_Main::PaintTouchButtons() {
  if (Scroll == nullptr || View.TouchPanelWidth <= 0) return;
  bool missing = false;
  // One missing picture is enough to rebuild them all. Code that changes a text or a size
  // therefore just drops pictures and leaves the rest to the next paint.
  for (XELTouchButtonItem* b = TouchButtons.first; b != nullptr; b = b->next) missing |= b->picture == nullptr;
  if (missing) BuildTouchButtonImages();
  const QRect column = TouchColumnRect();
  vcl::TCanvas* tele = TeleprompterShown ? View.TelePrompterCanvas : nullptr;
  for (vcl::TCanvas* c : {&Scroll->Canvas(), tele}) {
    if (c == nullptr) continue;
    const vcl::TColor was = c->Brush.Color;
    c->Brush.Color = kTouchColumnColor;
    c->FillRect(column);
    c->Brush.Color = was;
  }
  for (std::int32_t i = 0; i < TouchButtons.count; ++i) DrawTouchButton(i, i == TouchTracked ? 1 : 0);
}

// Draws one square button with the column's width as its side: at width 64, index 2 covers y 128
// to 191. State 1 is hot, 2 is pressed, and other values are plain.
void TQV_Main::DrawTouchButton(std::int32_t index, std::int32_t state) {
  XELTouchButtonItem* button = TouchButtons.At(index);
  // Callers pass TouchTracked even when it is -1, so At has to answer null for an index without a
  // button.
  if (button == nullptr || Scroll == nullptr) return;
  const QRect column = TouchColumnRect();
  const std::int32_t size = column.width();
  const std::int32_t x1 = column.x(), y1 = index * size, x2 = x1 + size, y2 = y1 + size;
  // A button that starts below the column is skipped, while one cut off by the lower edge is still
  // drawn. At height 600 and size 64, index 9 starts at 576 and is drawn; index 10 starts at 640
  // and is not.
  if (size <= 0 || y1 >= column.height()) return;
  const QRect rect(x1, y1, size, size);
  vcl::TCanvas& surface = Scroll->Canvas();
  vcl::TCanvas* tele = TeleprompterShown ? View.TelePrompterCanvas : nullptr;
  for (vcl::TCanvas* c : {&surface, tele}) {
    if (c == nullptr) continue;
    const vcl::TColor was = c->Brush.Color;
    c->Brush.Color = kTouchColumnColor;
    c->FillRect(rect);
    c->Pen.Color = kTouchTextColor;
    // A button without a picture shows a cross. Its lines aim one pixel past the square, since a
    // VCL line stops short of its end point.
    if (button->picture == nullptr) {
      c->MoveTo(x1, y1);
      c->LineTo(x2, y2);
      c->MoveTo(x2 - 1, y1);
      c->LineTo(x1 - 1, y2);
    } else {
      c->Draw(x1, y1, *button->picture);
    }
    c->Brush.Color = was;
  }
  // The edge lines go to the surface alone; the teleprompter's canvas gets just the background and
  // the picture.
  auto line = [&surface](vcl::TColor colour, std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) {
    surface.Pen.Color = colour;
    surface.MoveTo(ax, ay);
    surface.LineTo(bx, by);
  };
  // Raised: light from the top left; pressed: the other way round.
  if (state == 1 || state == 2) {
    const vcl::TColor light = state == 1 ? 0xFFFFFF : 0xA0A0A0, dark = state == 1 ? 0xA0A0A0 : 0xFFFFFF;
    line(light, x1, y2 - 1, x1, y1);
    line(light, x1, y1, x2 - 1, y1);
    line(dark, x2 - 1, y1, x2 - 1, y2 - 1);
    line(dark, x2 - 1, y2 - 1, x1, y2 - 1);
  } else {
    line(0x606060, x1, y1, x2, y1);
    // y2 is the first row of the next square, so neighbouring plain buttons share this line.
    line(0x606060, x1, y2, x2, y2);
  }
  Scroll->ShowPicture(rect);
}

// Renders the text of each button into a square bitmap by way of the print engine, which wraps and
// centres it. DrawTouchButton then only copies the bitmap.
void TQV_Main::BuildTouchButtonImages() {
  TouchButtons.FreeImages();
  const std::int32_t a = View.TouchPanelWidth;
  // The text keeps 2 pixels clear on each side, so a width of 4 leaves no room. The pictures are
  // freed by then, and the buttons are drawn as crosses.
  if (a <= 4) return;
  const QScreen* screen = QGuiApplication::primaryScreen();
  const std::int32_t dpi = screen != nullptr ? static_cast<std::int32_t>(screen->logicalDotsPerInch()) : 96;
  for (XELTouchButtonItem* b = TouchButtons.first; b != nullptr; b = b->next) {
    auto picture = std::make_unique<vcl::TBitmap>(a, a, vcl::pf24bit);
    picture->Canvas().Brush.Color = kTouchColumnColor;
    picture->Canvas().FillRect(QRect(0, 0, a, a));
    {
      // The page works on this canvas by address. Declared before the document, the canvas is
      // destroyed after it, and both are gone before the picture is handed over.
      XEL_PrintVclCanvas canvas(picture->Canvas());
      XEL_PrintEngine document;
      document.SetPageSize(a, a, dpi);
      // The block belongs to its page, which the document frees.
      auto* block = new XEL_PrintEngine_Page_Text(document.AddPage(&canvas));
      block->State.EscapeChar = u'/';
      block->State.Font.Name = "Arial";
      block->State.Font.Height = Options.GetTouchFontSize();
      block->State.Font.Color = kTouchTextColor;
      block->State.Font.BackColor = kTouchColumnColor;
      block->State.LayoutFlags = kPrintParagraphs | kPrintShrink | kPrintShrinkBroken;
      block->State.Alignment = 1;
      block->State.VerticalAlignment = 1;
      block->TextRect = {2, 2, a - 2, a - 2};
      const std::int32_t m = block->State.Margin;
      // The frame is the text rectangle widened by the margin: with a = 64 and a margin of 3, the
      // text spans 2 to 62 and the frame -1 to 65.
      block->FrameRect = {2 - m, 2 - m, a - 2 + m, a - 2 + m};
      block->SetText(b->text);
      block->Draw();
      canvas.EndDraw();
      document.Clear();
    }
    b->picture = std::move(picture);
  }
}

// A shortcut of 0 means that none has been set, and the touch does nothing.
void TQV_Main::RunTouchButton(std::int32_t index) {
  const XELTouchButtonItem* button = TouchButtons.At(index);
  if (button == nullptr || button->shortcut == 0 || Scroll == nullptr) return;
  SendKeyStroke(Scroll, static_cast<win::TShortCut>(button->shortcut));
}

// The way back from ShortCutKeys: the stored shortcut is split into virtual key and shift state,
// then turned into a Qt key with modifiers. A key without a Qt counterpart sends nothing.
void TQV_Main::SendKeyStroke(QWidget* target, win::TShortCut shortCut) {
  std::uint16_t vk = 0;
  win::TShiftState shift = 0;
  vcl::ShortCutToKey(shortCut, vk, shift);
  const int qtKey = vcl::QtKeyFromVirtualKey(vk);
  if (target == nullptr || qtKey == 0) return;
  // The keypad flag comes in the same number as the key code. It is moved to the modifiers here
  // and masked out of `key` below.
  Qt::KeyboardModifiers m = Qt::KeyboardModifiers(qtKey & Qt::KeypadModifier);
  if (shift & vcl::ssShift) m |= Qt::ShiftModifier;
  if (shift & vcl::ssCtrl) m |= Qt::ControlModifier;
  if (shift & vcl::ssAlt) m |= Qt::AltModifier;
  const int key = qtKey & ~static_cast<int>(Qt::KeypadModifier);
  // The command runs now, with the modifiers as the shortcut says whatever
  // keys are really held.
  QKeyEvent press(QEvent::KeyPress, key, m);
  // sendEvent returns after the target has handled the event and does not take it over, so events
  // on the stack will do. A posted event would have to be on the heap.
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, m);
  QCoreApplication::sendEvent(target, &release);
}

// --- The mouse in the column ---------------------------------------------------

namespace {

// A negative result means that the point is on no button.
std::int32_t ButtonAt(const TQV_Main& main, std::int32_t x, std::int32_t y) {
  const QRect c = main.TouchColumnRect();
  return XELTouchButtonAt(c.x(), c.width(), main.TouchButtons.count, c.height(), x, y);
}

// The button under (x, y) becomes the tracked one, drawn in `state` (1 hot,
// 2 pressed) and the one it follows drawn plain; -1 when the column is
// hidden or the point is on no button.
std::int32_t TrackButtonAt(TQV_Main& main, std::int32_t x, std::int32_t y, std::int32_t state) {
  const std::int32_t index = main.View.TouchPanelWidth > 0 ? ButtonAt(main, x, y) : -1;
  if (index < 0) return -1;
  // TouchTracked is -1 when nothing was tracked, and DrawTouchButton then finds no button to draw.
  if (index != main.TouchTracked) main.DrawTouchButton(main.TouchTracked, 0);
  main.TouchTracked = index;
  // Drawn even if the index is unchanged, because a press or a release changes the state of the
  // same button.
  main.DrawTouchButton(index, state);
  return index;
}

}  // namespace

// Moves the highlight with the pointer and tells whether the point is on a button. A point outside
// the buttons clears the highlight.
bool TQV_Main::TouchMouseMove(bool leftDown, std::int32_t x, std::int32_t y) {
  if (View.TouchPanelWidth <= 0) return false;
  const std::int32_t index = ButtonAt(*this, x, y);
  if (index < 0) {
    TouchMouseLeave();
    return false;
  }
  // Moving within one button draws nothing, so a pressed button keeps its pressed look until it is
  // released or left.
  if (index != TouchTracked) {
    DrawTouchButton(TouchTracked, 0);
    TouchTracked = index;
    DrawTouchButton(index, leftDown ? 2 : 1);
  }
  return true;
}

// A press changes just the look; the shortcut is sent by TouchMouseUp.
bool TQV_Main::TouchMouseDown(std::int32_t x, std::int32_t y) {
  return TrackButtonAt(*this, x, y, 2) >= 0;
}

bool TQV_Main::TouchMouseUp(std::int32_t x, std::int32_t y) {
  // The button under the point of release is the one that runs. It is drawn hot again before its
  // keys are sent.
  const std::int32_t index = TrackButtonAt(*this, x, y, 1);
  if (index < 0) return false;
  RunTouchButton(index);
  return true;
}

void TQV_Main::TouchMouseLeave() {
  if (TouchTracked < 0) return;
  // Drawn plain while the index is still known; -1 follows.
  DrawTouchButton(TouchTracked, 0);
  TouchTracked = -1;
}

// --- The touch page --------------------------------------------------------------

void TQV_Main::BindTouchPage() {
  // The callback's argument is not used: the whole column is painted each time.
  View.PaintTouchButtons = [this](bool) { PaintTouchButtons(); };
  QWidget* page = PanelOptions->QV_TabSheetTouch;
  auto* state = new TRadioGroup(QStringLiteral("State"), {QStringLiteral("Enabled"), QStringLiteral("Disabled")}, page);
  state->setObjectName(QStringLiteral("RadioGroupTouch"));
  // Ends above the list of buttons below it.
  state->setGeometry(8, 4, 130, 56);
  for (int i = 0; i < state->Count(); ++i) state->Button(i)->setGeometry(8, 18 + 18 * i, 118, 18);
  // Builds one row of label, edit and up-down control. The range of 16 to 128 is the one that the
  // OnChange handlers below check again, since a number can also be typed.
  auto number = [page](const char* labelName, const QString& caption, const char* editName, const char* upDownName,
                       int y) {
    auto* l = new QLabel(caption, page);
    l->setObjectName(QString::fromLatin1(labelName));
    l->setGeometry(146, y, 130, 20);
    auto* e = new TEdit(page);
    e->setObjectName(QString::fromLatin1(editName));
    e->setGeometry(278, y, 50, 20);
    auto* u = new optpanel::TUpDown(e, 16, 128, page);
    u->setObjectName(QString::fromLatin1(upDownName));
    return e;
  };
  TEdit* size = number("LabelTouchSize", QStringLiteral("Button Size"), "EditTouchSize", "UpDownButtonSize", 8);
  TEdit* font = number("LabelTouchFont", QStringLiteral("Font Height"), "EditTouchFont", "UpDownFontSize", 32);
  auto* list = new QTreeWidget(page);
  list->setObjectName(QStringLiteral("TntListViewTouch"));
  list->setColumnCount(2);
  list->setHeaderLabels({QStringLiteral("Text"), QStringLiteral("ShortCut")});
  list->setRootIsDecorated(false);
  list->setGeometry(8, 60, 264, 110);
  auto* textLabel = new QLabel(QStringLiteral("Text"), page);
  textLabel->setObjectName(QStringLiteral("LabelTouchText"));
  textLabel->setGeometry(8, 174, 90, 20);
  auto* text = new QLineEdit(page);
  text->setObjectName(QStringLiteral("TntEditTouchText"));
  text->setGeometry(100, 174, 172, 20);
  auto* keyLabel = new QLabel(QStringLiteral("ShortCut"), page);
  keyLabel->setObjectName(QStringLiteral("LabelTouchShortCut"));
  keyLabel->setGeometry(8, 198, 90, 20);
  auto* key = new QLineEdit(page);
  key->setObjectName(QStringLiteral("EditTouchShortCut"));
  key->setGeometry(100, 198, 172, 20);
  key->installEventFilter(new ShortCutKeys(*this));
  // The list's columns are named as the boxes under it, in every language.
  auto languageChanged = siLang1.OnLanguageChanged;
  // The former callback is kept by value and called first. Without this chain, the texts it looks
  // after would no longer follow a change of language.
  siLang1.OnLanguageChanged = [this, list, languageChanged] {
    if (languageChanged) languageChanged();
    list->setHeaderLabels({QString::fromStdU16String(siLang1.GetText("LabelTouchText")),
                           QString::fromStdU16String(siLang1.GetText("LabelTouchShortCut"))});
  };
  // Both boxes stay disabled until a row becomes current, as there is no button to edit before
  // that.
  text->setEnabled(false);
  key->setEnabled(false);
  int x = 280;
  for (const char* name : {"BitBtnTouchAdd", "BitBtnTouchDel", "BitBtnTouchUp", "BitBtnTouchDown"}) {
    static const char* const captions[] = {"Add", "Delete", "Up", "Down"};
    // `x` serves as a counter in steps of 26. For the third button it is 332, which gives caption
    // 2, "Up", and a top of 60 + 52 = 112; the left edge stays at 280.
    auto* b = new QPushButton(QString::fromLatin1(captions[(x - 280) / 26]), page);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(280, 60 + (x - 280), 96, 24);
    x += 26;
  }

  // Wraps a handler so that it runs through XELGuardedStore. The handler is copied into the
  // result, since it is called long after this function has ended.
  auto guarded = [this](auto store) { return [this, store] { XELGuardedStore(Options, store); }; };
  state->OnClick = guarded([this, state] {
    Options.SetTouchPanel(state->ItemIndex() == 0 ? 1 : 0);
    // Dropped pictures are made again at the next paint of the column.
    TouchButtons.FreeImages();
    if (Options.GetTouchPanel() != 0) ShowTouchButtons(nullptr, true);
  });
  size->OnChange = guarded([this, size] {
    const std::int32_t v = XELParseEditInt(size->text().toStdU16String(), 0);
    // On the way to 64 the box holds 6, which is out of range and not stored; the last valid size
    // stays in force.
    if (v >= 16 && v <= 128) Options.SetTouchButtonSize(v);
    TouchButtons.FreeImages();
  });
  font->OnChange = guarded([this, font] {
    const std::int32_t v = XELParseEditInt(font->text().toStdU16String(), 0);
    if (v >= 16 && v <= 128) Options.SetTouchFontSize(v);
    TouchButtons.FreeImages();
  });
  connect(list, &QTreeWidget::currentItemChanged, this, [this, text, key](QTreeWidgetItem* row) {
    auto* button =
        row != nullptr ? static_cast<XELTouchButtonItem*>(row->data(0, Qt::UserRole).value<void*>()) : nullptr;
    // The list is rebuilt while the user types, so the same button may be reported again. Filling
    // the boxes anew would then disturb the typing.
    if (button == nullptr || button == TouchCurrent) return;
    TouchCurrent = button;
    // Keeps the setText calls below from being taken as typing by the textChanged handler, which
    // would write to the button and rebuild the list.
    TouchEditUpdating = true;
    text->setEnabled(true);
    key->setEnabled(true);
    text->setText(QString::fromStdU16String(std::u16string(button->text.View())));
    key->setText(ShortCutText(button->shortcut));
    TouchEditUpdating = false;
  });
  connect(text, &QLineEdit::textChanged, this, [this, list](const QString& value) {
    if (TouchEditUpdating || list->currentItem() == nullptr) return;
    TouchEditUpdating = true;
    auto* button = static_cast<XELTouchButtonItem*>(list->currentItem()->data(0, Qt::UserRole).value<void*>());
    button->text = XELWideString(value.toStdU16String());
    // The picture shows the old text; without it the next paint makes new ones.
    button->picture.reset();
    // Replaces the rows, so the current item must not be kept across this call. The button itself
    // stays.
    ShowTouchButtons(button, false);
    TouchEditUpdating = false;
    Options.NotifyAll();
  });
  connect(Control<QPushButton>(page, "BitBtnTouchAdd"), &QPushButton::clicked, this, [this] { BitBtnTouchAddClick(); });
  connect(Control<QPushButton>(page, "BitBtnTouchDel"), &QPushButton::clicked, this, [this] { BitBtnTouchDelClick(); });
  connect(Control<QPushButton>(page, "BitBtnTouchUp"), &QPushButton::clicked, this,
          [this] { BitBtnTouchMoveClick(true); });
  connect(Control<QPushButton>(page, "BitBtnTouchDown"), &QPushButton::clicked, this,
          [this] { BitBtnTouchMoveClick(false); });
}

// Brings the controls in line with the options, but only while this page is the active one.
void TQV_Main::ShowTouchPage() {
  QWidget* page = PanelOptions->QV_TabSheetTouch;
  if (PanelOptions->ActivePage() != page) return;
  // The former value is put back at the end instead of 0, so that a guard set by a caller stays in
  // force.
  const std::uint8_t was = Options.ControlsUpdating;
  Options.ControlsUpdating = 1;
  Control<TRadioGroup>(page, "RadioGroupTouch")->SetItemIndex(Options.GetTouchPanel() != 0 ? 0 : 1);
  Control<TEdit>(page, "EditTouchSize")->SetTextIfDiffers(QString::number(Options.GetTouchButtonSize()));
  Control<TEdit>(page, "EditTouchFont")->SetTextIfDiffers(QString::number(Options.GetTouchFontSize()));
  Options.ControlsUpdating = was;
  auto* list = Control<QTreeWidget>(page, "TntListViewTouch");
  // Only the number of rows is compared. Changes to a text, a shortcut or the order call
  // ShowTouchButtons themselves.
  if (list->topLevelItemCount() != TouchButtons.count) ShowTouchButtons(nullptr, false);
}

// Rebuilds the list from TouchButtons and makes the row of `button` current again; null stands for
// the button of the row that is current now. `select` decides whether that row is also
// highlighted.
void TQV_Main::ShowTouchButtons(XELTouchButtonItem* button, bool select) {
  auto* list = Control<QTreeWidget>(PanelOptions->QV_TabSheetTouch, "TntListViewTouch");
  // Read before clear(), which deletes the rows. The address is compared and never followed: after
  // BitBtnTouchDelClick the current row still holds that of the deleted button.
  if (button == nullptr && list->currentItem() != nullptr)
    button = static_cast<XELTouchButtonItem*>(list->currentItem()->data(0, Qt::UserRole).value<void*>());
  // Clearing and setting the current row would otherwise emit currentItemChanged and refill the
  // boxes. A caller that wants them filled has to emit the signal itself.
  const QSignalBlocker quiet(list);
  list->clear();
  QTreeWidgetItem* focused = nullptr;
  for (XELTouchButtonItem* b = TouchButtons.first; b != nullptr; b = b->next) {
    auto* row = new QTreeWidgetItem(
        list, {QString::fromStdU16String(std::u16string(b->text.View())), ShortCutText(b->shortcut)});
    row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(b)));
    if (b == button) focused = row;
  }
  if (focused != nullptr) {
    list->setCurrentItem(focused, 0, select ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::NoUpdate);
    list->scrollToItem(focused);
  }
}

void TQV_Main::BitBtnTouchAddClick() {
  XELTouchButtonItem& b = TouchButtons.Append();
  ShowTouchButtons(&b, true);
  QWidget* page = PanelOptions->QV_TabSheetTouch;
  auto* list = Control<QTreeWidget>(page, "TntListViewTouch");
  // The edits follow the new row.
  TouchCurrent = nullptr;
  // Sent by hand because ShowTouchButtons blocks the list's signals.
  emit list->currentItemChanged(list->currentItem(), nullptr);
  list->setFocus();
  Options.NotifyAll();
}

void TQV_Main::BitBtnTouchDelClick() {
  QWidget* page = PanelOptions->QV_TabSheetTouch;
  auto* list = Control<QTreeWidget>(page, "TntListViewTouch");
  if (list->currentItem() == nullptr) return;
  auto* button = static_cast<XELTouchButtonItem*>(list->currentItem()->data(0, Qt::UserRole).value<void*>());
  // Without the flag, clearing the text box would count as typing and write an empty text to the
  // button.
  TouchEditUpdating = true;
  for (const char* name : {"TntEditTouchText", "EditTouchShortCut"}) {
    auto* e = Control<QLineEdit>(page, name);
    e->setEnabled(false);
    e->clear();
  }
  TouchEditUpdating = false;
  // The pointer must not outlive the button: a later one at the same address would be taken for
  // the one already shown.
  if (TouchCurrent == button) TouchCurrent = nullptr;
  // The buttons after the deleted one move up by one index, so the tracked index no longer fits.
  // The next mouse event over the column sets it again.
  if (TouchTracked >= 0) TouchTracked = -1;
  // The button's destructor has to unlink it, since the list is walked again right after this.
  delete button;
  ShowTouchButtons(nullptr, true);
  list->setFocus();
  Options.NotifyAll();
}

void TQV_Main::BitBtnTouchMoveClick(bool up) {
  auto* list = Control<QTreeWidget>(PanelOptions->QV_TabSheetTouch, "TntListViewTouch");
  if (list->currentItem() == nullptr) return;
  auto* button = static_cast<XELTouchButtonItem*>(list->currentItem()->data(0, Qt::UserRole).value<void*>());
  XELTouchButtonItem* other = up ? button->prev : button->next;
  // The first button cannot go up, nor the last one down.
  if (other == nullptr) return;
  // The two places trade their buttons' contents: the list keeps its items.
  std::swap(button->text, other->text);
  std::swap(button->shortcut, other->shortcut);
  // The picture moves along with its text, so none has to be made again. Moving B up in A, B, C
  // gives B, A, C with the same three items.
  std::swap(button->picture, other->picture);
  // The boxes still show the moved button, whose contents are now in `other`.
  if (TouchCurrent == button) TouchCurrent = other;
  button = other;
  ShowTouchButtons(button, true);
  list->setFocus();
  Options.NotifyAll();
}
