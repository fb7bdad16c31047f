/*
 * Supplies the small controls of the options panel and lays out its pages at fixed pixel
 * positions. The controls are Qt widgets that report through plain callbacks such as OnClick,
 * OnChange and OnPaint; an unset callback is skipped. Most of these callbacks also run when code
 * changes a value, so whoever writes settings into the controls has to allow for that. The panel
 * constructor makes the caption, the tree and the page stack, then calls BuildPages, which creates
 * the pages and finally lists them in OptionPages. Some pages stay empty there and are filled
 * later by other code, such as TQV_ViewPages.
 */
#include "TQV_Options.h"

#include <QComboBox>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>

namespace optpanel {

namespace {

constexpr int kRow = 18;      // one radio item
constexpr int kCaption = 18;  // a group's caption

}  // namespace

// Creates the buttons but does not place them; the code that builds a page does that, using the
// same row and caption heights.
TRadioGroup::TRadioGroup(const QString& caption, const std::vector<QString>& items, QWidget* parent)
    : QGroupBox(caption, parent) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], this);
    b->setObjectName(QStringLiteral("Item%1").arg(static_cast<int>(i)));
    b->setAutoExclusive(true);
    buttons_.push_back(b);
    // Connected to clicked, not toggled: clicked comes from the user and not from setChecked, so
    // the changes SetItemIndex makes do not come back here. The index is captured by value, as the
    // loop variable is gone by the time of a click.
    connect(b, &QRadioButton::clicked, this, [this, i] { SetItemIndex(static_cast<std::int32_t>(i)); });
  }
  // Items one under the other; the group's height follows.
  const int h = kCaption + kRow * static_cast<int>(items.size()) + 4;
  // The width is left alone and set later by the page builder, which reads this height back. Three
  // items give 18 + 3 * 18 + 4 = 76.
  resize(width(), h);
}

// Used for clicks and for settings alike, so OnClick follows a change from either source. An index
// outside the items becomes -1, nothing checked: with three items, 3 gives -1.
void TRadioGroup::SetItemIndex(std::int32_t index) {
  if (index < -1 || index >= Count()) index = -1;
  if (index == index_) {
    // A click on the checked item changes nothing.
    return;
  }
  // Stored before the buttons change and before OnClick, so a handler that asks for ItemIndex gets
  // the new value.
  index_ = index;
  for (std::int32_t i = 0; i < Count(); ++i) {
    QRadioButton* b = Button(i);
    // Keeps the buttons' own signals quiet while they are brought into line; the group reports
    // once, through OnClick below.
    const QSignalBlocker block(b);
    // Qt refuses to uncheck the checked button of an exclusive set. Exclusivity is therefore
    // lifted for the moment of the change, without which index -1 could not clear the group.
    b->setAutoExclusive(false);
    b->setChecked(i == index);
    b->setAutoExclusive(true);
  }
  if (OnClick) OnClick();
}

// In an exclusive set toggled fires for the button going off as well as for the one going on; just
// the latter calls OnClick. It fires for changes made in code too, so SetChecked(true) on an
// unchecked button runs the handler.
TRadioButton::TRadioButton(const QString& text, QWidget* parent) : QRadioButton(text, parent) {
  connect(this, &QRadioButton::toggled, this, [this](bool on) {
    if (on && OnClick) OnClick();
  });
}

// Passing false to the checked button of an exclusive set has no effect, since Qt keeps one
// checked. To clear it, check another button with the same parent.
void TRadioButton::SetChecked(bool checked) {
  if (isChecked() == checked) return;
  setChecked(checked);
}

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {
  // textChanged covers typing and setText alike, so OnChange also runs when a setting or a TUpDown
  // writes the text.
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (OnChange) OnChange();
  });
}

// setText would put the caret at the end and drop the selection even for the same text, which
// would disturb someone typing while the settings are shown again.
void TEdit::SetTextIfDiffers(const QString& t) {
  if (text() != t) setText(t);
}

// Places itself against the right edge of the edit, as that stands now; later moves of the edit
// are not followed. The edit must already have its geometry and share this widget's parent. It is
// referred to, not owned, and has to live as long as the arrows can be clicked.
TUpDown::TUpDown(TEdit* associate, std::int32_t min, std::int32_t max, QWidget* parent)
    : QWidget(parent), Min(min), Max(max), associate_(associate) {
  auto* up = new QToolButton(this);
  up->setObjectName(QStringLiteral("Up"));
  up->setArrowType(Qt::UpArrow);
  // The focus stays in the edit while the arrows are clicked.
  up->setFocusPolicy(Qt::NoFocus);
  auto* down = new QToolButton(this);
  down->setObjectName(QStringLiteral("Down"));
  down->setArrowType(Qt::DownArrow);
  down->setFocusPolicy(Qt::NoFocus);
  connect(up, &QToolButton::clicked, this, [this] { Step(1); });
  connect(down, &QToolButton::clicked, this, [this] { Step(-1); });
  const QRect r = associate->geometry();
  // QRect::right() is the last pixel inside, so one more is added. An edit at x 220 and 60 wide
  // has right() 279, and the arrows begin at 280.
  setGeometry(r.right() + 1, r.top(), 16, r.height());
  up->setGeometry(0, 0, 16, r.height() / 2);
  // The lower button takes what the division left over: a height of 21 splits into 10 and 11 with
  // no gap.
  down->setGeometry(0, r.height() / 2, 16, r.height() - r.height() / 2);
}

// Works from the text as it stands, so a typed number is respected until it passes a limit. With
// limits 1 and 32, a typed 100 stepped down becomes 99 and is then cut to 32. The new text reaches
// the owner through the edit's OnChange.
void TUpDown::Step(std::int32_t delta) {
  const std::int32_t v = XELParseEditInt(associate_->text().toStdU16String(), Min);
  // std::clamp is undefined when its upper bound is below the lower one; std::max rules that out
  // if Max is less than Min.
  const std::int32_t n = std::clamp(v + delta, Min, std::max(Min, Max));
  associate_->setText(QString::number(n));
}

// Glyph is a bitmap for others to draw on. Drawing alone does not alter the button: GlyphChanged
// has to be called afterwards to turn the bitmap into the icon. The button is 6 pixels larger than
// the glyph each way.
TSpeedButton::TSpeedButton(std::int32_t glyphWidth, std::int32_t glyphHeight, QWidget* parent)
    : QToolButton(parent), Glyph(glyphWidth, glyphHeight, vcl::pf24bit) {
  setAutoRaise(true);
  setFocusPolicy(Qt::NoFocus);
  setIconSize(QSize(glyphWidth, glyphHeight));
  resize(glyphWidth + 6, glyphHeight + 6);
  Glyph.Canvas().Brush.Color = vcl::clBtnFace;
  Glyph.Canvas().FillRect(QRect(0, 0, glyphWidth, glyphHeight));
  connect(this, &QToolButton::clicked, this, [this] {
    if (OnClick) OnClick();
  });
}

// Makes the icon from Glyph, with the colour of the bottom left pixel as the transparent one.
// Whoever draws the glyph must keep that corner in the background colour.
void TSpeedButton::GlyphChanged() {
  QImage image = Glyph.Image().convertToFormat(QImage::Format_ARGB32);
  if (image.width() > 0 && image.height() > 0) {
    // Alpha is forced to full here and in the comparison, so colours are compared alone. If the
    // corner is C0C0C0, every C0C0C0 pixel of the glyph disappears, wherever it lies.
    const QRgb transparent = image.pixel(0, image.height() - 1) | 0xFF000000u;
    for (int y = 0; y < image.height(); ++y) {
      // The cast relies on the conversion to Format_ARGB32 above, which gives one 32-bit QRgb for
      // each pixel.
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x)
        if ((row[x] | 0xFF000000u) == transparent) row[x] = 0;
    }
  }
  setIcon(QIcon(QPixmap::fromImage(image)));
  // Follows the bitmap, so that a glyph larger than before is not scaled down to the old icon
  // size. The button itself keeps its size.
  setIconSize(image.size());
}

// The painter is valid just for this call, so OnPaint must not keep it. With no handler set, the
// box shows its background.
void TPaintBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (OnPaint) OnPaint(p);
}

}  // namespace optpanel

using namespace optpanel;

TQV_OptionsPanel::TQV_OptionsPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PanelOptions"));
  // Child widgets do not paint a background by default; without this, whatever lies beneath the
  // panel would show between the controls.
  setAutoFillBackground(true);
  QFont f = font();
  // Set in pixels, because the controls stand at fixed pixel positions and a size in points would
  // grow with the screen's resolution. Child widgets inherit it unless they set their own.
  f.setPixelSize(12);
  setFont(f);
  resize(kDesignedWidth, kDesignedHeight);

  PaintBoxCaption = new TPaintBox(this);
  PaintBoxCaption->setObjectName(QStringLiteral("PaintBoxCaption"));
  // Leaves the last 12 pixels of the caption row to the close button.
  PaintBoxCaption->setGeometry(0, 0, kDesignedWidth - 12, 12);
  BitBtnCloseOpt = new QToolButton(this);
  BitBtnCloseOpt->setObjectName(QStringLiteral("BitBtnCloseOpt"));
  BitBtnCloseOpt->setText(QStringLiteral("x"));
  BitBtnCloseOpt->setFocusPolicy(Qt::NoFocus);
  BitBtnCloseOpt->setGeometry(kDesignedWidth - 12, 0, 12, 12);
  {
    // The cross in the caption bar's 12-pixel button.
    QFont small = BitBtnCloseOpt->font();
    small.setPixelSize(9);
    BitBtnCloseOpt->setFont(small);
  }

  TreeView = new vcl::TTreeView(this);
  TreeView->setObjectName(QStringLiteral("TreeView"));
  // The pages need the rest of the panel's width; the small indentation
  // leaves the deepest node names their room.
  TreeView->setGeometry(0, 12, kTreeWidth, kDesignedHeight - 12);
  TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
  TreeView->setHeaderHidden(true);
  TreeView->setIndentation(10);

  QV_PageControl = new QStackedWidget(this);
  QV_PageControl->setObjectName(QStringLiteral("QV_PageControl"));
  // Starts below the 12-pixel caption and 2 pixels right of the tree; the width takes off the same
  // amount, so the stack ends exactly at the panel's right edge.
  QV_PageControl->setGeometry(kTreeWidth + 2, 12, kDesignedWidth - kTreeWidth - 2, kDesignedHeight - 12);
  // Comes last because the pages are created as children of QV_PageControl.
  BuildPages();
}

// Runs once, from the constructor. The helpers at the top name and place a control and return it;
// the rest goes page by page. Parents own the controls, and the members just point to them.
void TQV_OptionsPanel::BuildPages() {
  auto page = [this](const char* name) {
    auto* p = new QWidget(QV_PageControl);
    p->setObjectName(QString::fromLatin1(name));
    QV_PageControl->addWidget(p);
    return p;
  };
  // Reads the height the group gave itself, then puts the buttons in rows. Callers place whatever
  // comes below a group by that height, so an added item means moving the controls beneath it.
  auto group = [](QWidget* parent, const char* name, const QString& caption, const std::vector<QString>& items, int x,
                  int y, int w) {
    auto* g = new TRadioGroup(caption, items, parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setGeometry(x, y, w, g->height());
    for (int i = 0; i < g->Count(); ++i) g->Button(i)->setGeometry(8, kCaption + kRow * i, w - 12, kRow);
    return g;
  };
  auto edit = [](QWidget* parent, const char* name, int x, int y, int w = 60) {
    auto* e = new TEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(x, y, w, 20);
    return e;
  };
  auto label = [](QWidget* parent, const char* name, const QString& text, int x, int y, int w = 200) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(x, y, w, 20);
    return l;
  };
  // Call this after the edit has been placed, with the edit's own parent, since TUpDown takes its
  // position from the edit.
  auto upDown = [](QWidget* parent, const char* name, TEdit* e, int min, int max) {
    auto* u = new TUpDown(e, min, max, parent);
    u->setObjectName(QString::fromLatin1(name));
    return u;
  };
  auto check = [](QWidget* parent, const char* name, const QString& text, int x, int y, int w = 200) {
    auto* c = new vcl::TCheckBox(text, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setGeometry(x, y, w, 20);
    return c;
  };
  auto radio = [](QWidget* parent, const char* name, const QString& text, int x, int y, int w = 200) {
    auto* r = new TRadioButton(text, parent);
    r->setObjectName(QString::fromLatin1(name));
    r->setGeometry(x, y, w, kRow);
    return r;
  };
  auto swatch = [](QWidget* parent, const char* name, int x, int y) {
    auto* s = new TSpeedButton(100, 18, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->move(x, y);
    return s;
  };
  // The button comes out at 266 by 82. Placed at 4, 4 on the font pages it ends at 86, just above
  // the swatches that start at 90.
  auto preview = [](QWidget* parent, const char* name, int x, int y) {
    auto* s = new TSpeedButton(260, 76, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->move(x, y);
    return s;
  };
  // The label ends at 218 and the edit starts at 220, in line with the other speed edits. Just the
  // edit is returned, because no member keeps the label.
  auto numberRow = [&](QWidget* parent, const char* labelName, const QString& text, const char* editName, int y) {
    label(parent, labelName, text, 8, y, 210);
    return edit(parent, editName, 220, y);
  };

  // --- Books info
  QV_TabSheetBook = page("QV_TabSheetBook");
  {
    const std::pair<TEdit**, const char*> rows[] = {
        {&TntEditAuthor, "Author"},          {&TntEditTitle, "Title"},
        {&EditCreatedBy, "Book created by"}, {&TntEditFileName, "File name"},
        {&TntEditBookFileName, "Book file"}, {&EditSourceFileSize, "Source size"},
        {&EditBookSize, "Book size"},
    };
    // Runs in step with rows: the same index must mean the same field in both, so add, remove or
    // move entries in both together.
    const char* names[] = {"TntEditAuthor",       "TntEditTitle",       "EditCreatedBy", "TntEditFileName",
                           "TntEditBookFileName", "EditSourceFileSize", "EditBookSize"};
    int y = 8, i = 0;
    // field points to the member itself, so the new edit is stored straight in it. After seven
    // rows y is 8 + 7 * 26 = 190, where the compression label goes.
    for (const auto& [field, caption] : rows) {
      label(QV_TabSheetBook, (std::string("Label") + names[i]).c_str(), QString::fromLatin1(caption), 8, y, 130);
      *field = edit(QV_TabSheetBook, names[i], 140, y, 310);
      (*field)->setReadOnly(true);
      y += 26;
      ++i;
    }
    label(QV_TabSheetBook, "LabelCompressionCurrent", QStringLiteral("Compression"), 8, y, 130);
  }

  // --- Setup
  QV_TabSheetSetup = page("QV_TabSheetSetup");
  label(QV_TabSheetSetup, "LabelCacheSize", QStringLiteral("Cache, Pages - RAM"), 8, 8, 150);
  ComboBoxCacheSize = new QComboBox(QV_TabSheetSetup);
  ComboBoxCacheSize->setObjectName(QStringLiteral("ComboBoxCacheSize"));
  ComboBoxCacheSize->setGeometry(160, 6, 160, 22);
  label(QV_TabSheetSetup, "LabelDiskCache", QStringLiteral("Cache - Disk"), 8, 36, 150);
  ComboBoxDiskCache = new QComboBox(QV_TabSheetSetup);
  ComboBoxDiskCache->setObjectName(QStringLiteral("ComboBoxDiskCache"));
  ComboBoxDiskCache->setGeometry(160, 34, 160, 22);
  // Each entry doubles the one before, so entry i is 2 to the power i megabytes: entry 4 is 16MB.
  // A new entry in the middle would break that relation.
  for (const char* t : {"1MB", "2MB", "4MB", "8MB", "16MB", "32MB", "64MB", "128MB", "256MB"})
    ComboBoxDiskCache->addItem(QString::fromLatin1(t));
  RadioGroupToolBarButton =
      group(QV_TabSheetSetup, "RadioGroupToolBarButton", QStringLiteral("ToolBar Button Functions"),
            {QStringLiteral("Change Text Mode"), QStringLiteral("Back")}, 8, 64, 210);
  RadioGroupSleep = group(QV_TabSheetSetup, "RadioGroupSleep", QStringLiteral("Disable Screensaver"),
                          {QStringLiteral("During Scrolling"), QStringLiteral("Always")}, 226, 64, 210);
  label(QV_TabSheetSetup, "LabelScale", QStringLiteral("Options Panel Scale"), 8, 132, 190);
  auto scaleButton = [this](const char* name, const char* text, int x) {
    auto* b = new QPushButton(QString::fromLatin1(text), QV_TabSheetSetup);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, 130, 40, 22);
    return b;
  };
  BitBtnScaleA = scaleButton("BitBtnScaleA", "x1", 200);
  BitBtnScaleB = scaleButton("BitBtnScaleB", "x2", 244);
  BitBtnScaleC = scaleButton("BitBtnScaleC", "x3", 288);

  // --- Mode
  QV_TabSheetModeNew = page("QV_TabSheetModeNew");
  LabelScrollMode = label(QV_TabSheetModeNew, "LabelScrollMode", QStringLiteral("Scroll mode"), 8, 4);
  {
    // names, texts and RadioButtonModeS share one index. The seven rows start at 24 and the last
    // stands at 24 + 6 * 18 = 132.
    const char* names[] = {"RadioButtonModeS0", "RadioButtonModeS1", "RadioButtonModeS2", "RadioButtonModeS3",
                           "RadioButtonModeS4", "RadioButtonModeS5", "RadioButtonModeS6"};
    const char* texts[] = {"Scroll mode", "Page Down mode", "Wave mode",     "Speech mode",
                           "Cursor mode", "Jump mode",      "Wave Jump mode"};
    for (int i = 0; i < 7; ++i)
      RadioButtonModeS[static_cast<std::size_t>(i)] =
          radio(QV_TabSheetModeNew, names[i], QString::fromLatin1(texts[i]), 16, 24 + kRow * i);
  }
  LabelBookMode = label(QV_TabSheetModeNew, "LabelBookMode", QStringLiteral("Book mode"), 230, 4);
  // These three have the same parent as the seven scroll modes, and Qt makes radio buttons under
  // one parent exclusive. Choosing a book mode therefore clears the scroll mode, and the reverse.
  RadioButtonModeB1 = radio(QV_TabSheetModeNew, "RadioButtonModeB1", QStringLiteral("Page Down mode"), 238, 24);
  RadioButtonModeB3 = radio(QV_TabSheetModeNew, "RadioButtonModeB3", QStringLiteral("Speech mode"), 238, 24 + kRow);
  RadioButtonModeB4 = radio(QV_TabSheetModeNew, "RadioButtonModeB4", QStringLiteral("Cursor mode"), 238, 24 + 2 * kRow);

  // --- Scroll and book formats
  auto formatPage = [&](const char* pageName, bool book) {
    QWidget* p = page(pageName);
    const char* b = book ? "B" : "S";
    auto n = [&](const char* what) { return std::string("RadioGroup") + b + what; };
    // Here the letter comes after "Preset", while n puts it before the rest, as in
    // RadioGroupBSpaces, so this name is put together by hand.
    TRadioGroup* preset =
        group(p, (std::string("RadioGroupPreset") + b).c_str(), QStringLiteral("Text Format Presets"),
              {QStringLiteral("DOS - Multiple lines in a paragraph"),
               QStringLiteral("WIN - Every line is a new paragraph"), QStringLiteral("Original - Show text AS IS")},
              8, 4, 440);
    // The presets above end at 4 + 76 = 80. This row of two-item groups is 58 high and ends at
    // 142, which leaves 8 pixels before the row at 150.
    TRadioGroup* format = group(p, n("TextFormating").c_str(), QStringLiteral("Text Formating"),
                                {QStringLiteral("Reformat"), QStringLiteral("Original")}, 8, 84, 148);
    TRadioGroup* width = group(p, n("FontWidth").c_str(), QStringLiteral("Font"),
                               {QStringLiteral("Proportional"), QStringLiteral("Fixed width")}, 160, 84, 148);
    TRadioGroup* spaces = group(p, n("Spaces").c_str(), QStringLiteral("Spaces"),
                                {QStringLiteral("Reformat"), QStringLiteral("Original")}, 312, 84, 146);
    TRadioGroup* hyphen = group(p, n("Hyphen").c_str(), QStringLiteral("Hyphenation"),
                                {QStringLiteral("Remove"), QStringLiteral("Original")}, 8, 150, 136);
    TRadioGroup* align =
        group(p, n("Align").c_str(), QStringLiteral("Alignment"),
              {QStringLiteral("Full"), QStringLiteral("Left"), QStringLiteral("Center")}, 150, 150, 136);
    TRadioGroup* aa = group(p, n("Antialiasing").c_str(), QStringLiteral("Antialiasing"),
                            {QStringLiteral("None"), QStringLiteral("2x2 (4 samples)"),
                             QStringLiteral("3x3 (9 samples)"), QStringLiteral("4x4 (16 samples)")},
                            292, 150, 166);
    if (book) {
      QV_TabSheetBookFormat = p;
      RadioGroupPresetB = preset, RadioGroupBTextFormating = format, RadioGroupBFontWidth = width;
      RadioGroupBSpaces = spaces, RadioGroupBHyphen = hyphen, RadioGroupBAlign = align, RadioGroupBAntialiasing = aa;
    } else {
      QV_TabSheetScrollFormat = p;
      RadioGroupPresetS = preset, RadioGroupSTextFormating = format, RadioGroupSFontWidth = width;
      RadioGroupSSpaces = spaces, RadioGroupSHyphen = hyphen, RadioGroupSAlign = align, RadioGroupSAntialiasing = aa;
    }
  };
  formatPage("QV_TabSheetScrollFormat", false);

  // --- Scroll mode settings
  QV_TabSheetScrollScroll = page("QV_TabSheetScrollScroll");
  RadioGroupScrollMode = group(QV_TabSheetScrollScroll, "RadioGroupScrollMode", QStringLiteral("Scroll Mode"),
                               {QStringLiteral("Software"), QStringLiteral("Hardware"),
                                QStringLiteral("Direct X - Fast"), QStringLiteral("Direct X - Compatible")},
                               8, 4, 200);
  {
    // A box of its own is more than a frame: radio buttons are exclusive within one parent, so
    // anti-flicker, super scroll and timer each keep their own choice.
    auto* box = new QGroupBox(QStringLiteral("Anti-Flicker"), QV_TabSheetScrollScroll);
    box->setObjectName(QStringLiteral("GroupBoxAntiFlicker"));
    box->setGeometry(220, 4, 220, kCaption + 5 * kRow + 4);
    const char* texts[] = {"None", "Level 1", "Level 2", "Level 3", "Level 4"};
    for (int i = 0; i < 5; ++i)
      RadioButtonAntiFlicker[static_cast<std::size_t>(i)] =
          radio(box, ("RadioButtonAntiFlicker" + std::to_string(i)).c_str(), QString::fromLatin1(texts[i]), 8,
                kCaption + kRow * i, 200);
    // Starts below the scroll mode group, which has four items and ends at 4 + 94 = 98.
    auto* super = new QGroupBox(QStringLiteral("Super Scroll"), QV_TabSheetScrollScroll);
    super->setObjectName(QStringLiteral("GroupBoxSuperScroll"));
    super->setGeometry(8, 100, 200, kCaption + 4 * kRow + 4);
    const char* s[] = {"Off", "2x", "4x", "8x"};
    for (int i = 0; i < 4; ++i)
      RadioButtonSuperScroll[static_cast<std::size_t>(i)] =
          radio(super, ("RadioButtonSuperScroll" + std::to_string(i)).c_str(), QString::fromLatin1(s[i]), 8,
                kCaption + kRow * i, 180);
    auto* timer = new QGroupBox(QStringLiteral("Timer"), QV_TabSheetScrollScroll);
    timer->setObjectName(QStringLiteral("GroupBoxTimer"));
    timer->setGeometry(220, 120, 220, kCaption + 2 * kRow + 4);
    RadioButtonTimeHigh = radio(timer, "RadioButtonTimeHigh", QStringLiteral("High precision"), 8, kCaption, 200);
    RadioButtonTimeEco = radio(timer, "RadioButtonTimeEco", QStringLiteral("Economy"), 8, kCaption + kRow, 200);
  }

  // --- Speed
  QV_TabSheetSpeed = page("QV_TabSheetSpeed");
  // Constant and variable speed are exclusive because both sit directly on this page. A further
  // radio button put on the page without a box would join the pair.
  RadioButtonConst = radio(QV_TabSheetSpeed, "RadioButtonConst", QStringLiteral("Constant speed"), 8, 4);
  LabelSpeedConst = label(QV_TabSheetSpeed, "LabelSpeedConst", QStringLiteral("Lines per second"), 24, 26, 194);
  EditLinesPerSec = edit(QV_TabSheetSpeed, "EditLinesPerSec", 220, 26);
  UpDownConst = upDown(QV_TabSheetSpeed, "UpDownConst", EditLinesPerSec, 1, 5000);
  RadioButtonVar = radio(QV_TabSheetSpeed, "RadioButtonVar", QStringLiteral("Variable speed"), 8, 54);
  LabelSpeedVar = label(QV_TabSheetSpeed, "LabelSpeedVar", QStringLiteral("Characters per second"), 24, 76, 194);
  EditCharsPerSec = edit(QV_TabSheetSpeed, "EditCharsPerSec", 220, 76);
  UpDownVar = upDown(QV_TabSheetSpeed, "UpDownVar", EditCharsPerSec, 1, 5000);
  LabelSpeedVarImage = label(QV_TabSheetSpeed, "LabelSpeedVarImage", QStringLiteral("Image speed"), 24, 102, 194);
  EditCharsPerSecImage = edit(QV_TabSheetSpeed, "EditCharsPerSecImage", 220, 102);
  // The image speed may step down to 0, while the other speeds on this page stop at 1.
  UpDownVarImage = upDown(QV_TabSheetSpeed, "UpDownVarImage", EditCharsPerSecImage, 0, 100);
  EditMaxScrollSpeed = numberRow(QV_TabSheetSpeed, "LabelMaxScrollSpeed", QStringLiteral("Super scroll from (fps)"),
                                 "EditMaxScrollSpeed", 136);
  UpDownMaxScrollSpeed = upDown(QV_TabSheetSpeed, "UpDownMaxScrollSpeed", EditMaxScrollSpeed, 1, 100);
  EditMultiScrollSpeed = numberRow(QV_TabSheetSpeed, "LabelMultiScrollSpeed", QStringLiteral("Frame rate limit"),
                                   "EditMultiScrollSpeed", 162);
  UpDownMultiScrollSpeed = upDown(QV_TabSheetSpeed, "UpDownMultiScrollSpeed", EditMultiScrollSpeed, 1, 5000);
  CheckBoxSkipScrollFrames =
      check(QV_TabSheetSpeed, "CheckBoxSkipScrollFrames", QStringLiteral("Skip Scroll Frames"), 8, 190, 300);

  // --- Jump mode
  QV_TabSheetJump = page("QV_TabSheetJump");
  // The three units are exclusive through their common parent, and each has its own edit on the
  // same row.
  RadioButtonJumpLines = radio(QV_TabSheetJump, "RadioButtonJumpLines", QStringLiteral("Screen lines"), 8, 8, 150);
  EditJumpLines = edit(QV_TabSheetJump, "EditJumpLines", 170, 8);
  RadioButtonJumpTextLines =
      radio(QV_TabSheetJump, "RadioButtonJumpTextLines", QStringLiteral("Text lines"), 8, 34, 150);
  EditJumpTextLines = edit(QV_TabSheetJump, "EditJumpTextLines", 170, 34);
  RadioButtonJumpPercent = radio(QV_TabSheetJump, "RadioButtonJumpPercent", QStringLiteral("Percent"), 8, 60, 150);
  EditJumpPercent = edit(QV_TabSheetJump, "EditJumpPercent", 170, 60);

  // --- Fonts
  auto fontPage = [&](const char* pageName, int type) {
    QWidget* p = page(pageName);
    const char* t = type == 0 ? "Prop" : type == 1 ? "Fix" : "Book";
    auto name = [&](const char* a, const char* b) { return std::string(a) + t + b; };
    TSpeedButton* pv = preview(p, name("SpeedButton", "").c_str(), 4, 4);
    std::vector<TSpeedButton*> sw;
    // The book page has no background swatch, so its indexes are one lower: sw[0] is the
    // background on the other two pages but the font colour here. The assignments further down
    // depend on this order.
    const std::vector<const char*> swatches =
        type == 2
            ? std::vector<const char*>{"FontColor", "FontColorHeader", "FontColorFirstLetter", "BackColorSelected"}
            : std::vector<const char*>{"BackColor", "FontColor", "FontColorHeader", "FontColorFirstLetter",
                                       "BackColorSelected"};
    // Two columns, filled row by row. Swatch 3 lands at x 4 + 108 = 112 and y 90 + 26 = 116.
    for (std::size_t i = 0; i < swatches.size(); ++i)
      sw.push_back(swatch(p, name("SpeedButton", swatches[i]).c_str(), 4 + static_cast<int>(i % 2) * 108,
                          90 + static_cast<int>(i / 2) * 26));
    int y = 4;
    // y is captured by reference and moves on by 26 with each call, so the order of the calls is
    // the order on the page.
    auto row = [&](const char* what, const QString& caption) {
      label(p, name("Label", what).c_str(), caption, 272, y, 110);
      TEdit* e = edit(p, name("Edit", what).c_str(), 384, y, 50);
      y += 26;
      return e;
    };
    if (type == 0) {
      QV_TabSheetFontProp = p, SpeedButtonProp = pv;
      SpeedButtonPropBackColor = sw[0], SpeedButtonPropFontColor = sw[1], SpeedButtonPropFontColorHeader = sw[2];
      SpeedButtonPropFontColorFirstLetter = sw[3], SpeedButtonPropBackColorSelected = sw[4];
      EditPropInterval = row("Interval", QStringLiteral("Line interval"));
      EditPropKerning = row("Kerning", QStringLiteral("Kerning"));
      EditPropMargins = row("Margins", QStringLiteral("Margins"));
      // Has to follow the row call that creates and places EditPropMargins.
      UpDownPropMargins = upDown(p, "UpDownPropMargins", EditPropMargins, 0, 256);
      EditPropParagInterval = row("ParagInterval", QStringLiteral("Paragraph"));
      EditPropFirstLineIndent = row("FirstLineIndent", QStringLiteral("First line"));
    } else if (type == 1) {
      QV_TabSheetFontFix = p, SpeedButtonFix = pv;
      SpeedButtonFixBackColor = sw[0], SpeedButtonFixFontColor = sw[1], SpeedButtonFixFontColorHeader = sw[2];
      SpeedButtonFixFontColorFirstLetter = sw[3], SpeedButtonFixBackColorSelected = sw[4];
      EditFixInterval = row("Interval", QStringLiteral("Line interval"));
      EditFixKerning = row("Kerning", QStringLiteral("Kerning"));
      EditFixMargins = row("Margins", QStringLiteral("Margins"));
      UpDownFixMargins = upDown(p, "UpDownFixMargins", EditFixMargins, 0, 256);
      EditFixFirstLineIndent = row("FirstLineIndent", QStringLiteral("First line"));
      // Uses the y that the rows left behind: after four of them it is 4 + 4 * 26 = 108.
      CheckBoxFixAnyFonts = check(p, "CheckBoxFixAnyFonts", QStringLiteral("Any Fonts"), 280, y, 150);
    } else {
      QV_TabSheetFontBook = p, SpeedButtonBook = pv;
      SpeedButtonBookFontColor = sw[0], SpeedButtonBookFontColorHeader = sw[1];
      SpeedButtonBookFontColorFirstLetter = sw[2], SpeedButtonBookBackColorSelected = sw[3];
      EditBookInterval = row("Interval", QStringLiteral("Line interval"));
      EditBookKerning = row("Kerning", QStringLiteral("Kerning"));
      EditBookParagInterval = row("ParagInterval", QStringLiteral("Paragraph"));
      EditBookFirstLineIndent = row("FirstLineIndent", QStringLiteral("First line"));
    }
  };
  fontPage("QV_TabSheetFontProp", 0);
  fontPage("QV_TabSheetFontFix", 1);
  formatPage("QV_TabSheetBookFormat", true);
  fontPage("QV_TabSheetFontBook", 2);

  // --- Colour correction
  QV_TabSheetColor = page("QV_TabSheetColor");
  RadioGroupColorCorrection =
      group(QV_TabSheetColor, "RadioGroupColorCorrection", QStringLiteral("Color Correction"),
            {QStringLiteral("None"), QStringLiteral("Book"), QStringLiteral("Book+Font")}, 8, 4, 200);
  // Returns the slider and hands the edit back through e. The two are merely placed side by side
  // here; nothing in this function keeps their values equal.
  auto track = [&](const char* name, const char* editName, const QString& caption, int y, TEdit*& e) {
    label(QV_TabSheetColor, (std::string("Label") + name).c_str(), caption, 8, y, 90);
    auto* t = new QSlider(Qt::Horizontal, QV_TabSheetColor);
    t->setObjectName(QString::fromLatin1(name));
    t->setRange(-100, 100);
    t->setSingleStep(1);
    t->setPageStep(10);
    t->setGeometry(100, y, 260, 22);
    e = edit(QV_TabSheetColor, editName, 370, y);
    return t;
  };
  TrackBarBrightness = track("TrackBarBrightness", "EditBrightness", QStringLiteral("Brightness"), 90, EditBrightness);
  TrackBarContrast = track("TrackBarContrast", "EditContrast", QStringLiteral("Contrast"), 120, EditContrast);
  TrackBarGamma = track("TrackBarGamma", "EditGamma", QStringLiteral("Gamma"), 150, EditGamma);

  // --- Tool bar
  QV_TabSheetToolBar = page("QV_TabSheetToolBar");
  CheckBoxScrolltheTitle =
      check(QV_TabSheetToolBar, "CheckBoxScrolltheTitle", QStringLiteral("Scroll the Title"), 8, 148, 220);
  CheckBoxHideToolBar = check(QV_TabSheetToolBar, "CheckBoxHideToolBar", QStringLiteral("Hide ToolBar"), 8, 168, 220);
  RadioGroupNegativeTime = group(
      QV_TabSheetToolBar, "RadioGroupNegativeTime", QStringLiteral("Clock"),
      {QStringLiteral("Time"), QStringLiteral("Negative time"), QStringLiteral("Both"), QStringLiteral("Time+Battery")},
      8, 192, 180);
  {
    // names, texts and CheckBoxTB share one index, so the two lists must keep the same order and
    // length as the array.
    const char* names[] = {"CheckBoxTBShowFileName", "CheckBoxTBBookFileName", "CheckBoxTBAuthor",
                           "CheckBoxTBTitle",        "CheckBoxTBCategory",     "CheckBoxTBSeries",
                           "CheckBoxTBCollection",   "CheckBoxTBSourFileSize", "CheckBoxTBBookSize",
                           "CheckBoxTBLetterCount",  "CheckBoxTBCompression",  "CheckBoxTBLanguage",
                           "CheckBoxTBCreatedBy",    "CheckBoxTBComments"};
    const char* texts[] = {"File Name",   "Book File Name", "Author",      "Title",     "Category",
                           "Series",      "Collection",     "Source Size", "Book Size", "Letter Count",
                           "Compression", "Language",       "Created By",  "Comments"};
    // Seven boxes to a column. Box 9 goes to the second column, x 8 + 226 = 234, and the third
    // row, y 4 + 2 * 20 = 44. The columns end at 144, just above the box at 148.
    for (int i = 0; i < 14; ++i)
      CheckBoxTB[static_cast<std::size_t>(i)] =
          check(QV_TabSheetToolBar, names[i], QString::fromLatin1(texts[i]), 8 + (i / 7) * 226, 4 + (i % 7) * 20, 220);
  }
  SpeedButtonToolBarText = swatch(QV_TabSheetToolBar, "SpeedButtonToolBarText", 234, 196);
  SpeedButtonToolBarTime = swatch(QV_TabSheetToolBar, "SpeedButtonToolBarTime", 344, 196);
  SpeedButtonToolBarTimeNeg = swatch(QV_TabSheetToolBar, "SpeedButtonToolBarTimeNeg", 234, 222);
  SpeedButtonToolBarPerc = swatch(QV_TabSheetToolBar, "SpeedButtonToolBarPerc", 344, 222);

  // --- Options
  QV_TabSheetOptions = page("QV_TabSheetOptions");
  LabelTextCrop = label(QV_TabSheetOptions, "LabelTextCrop", QStringLiteral("Text Crop"), 8, 4, 108);
  CheckBoxTextCrop = check(QV_TabSheetOptions, "CheckBoxTextCrop", QStringLiteral("Crop"), 118, 4, 100);
  CheckBoxDisableStyles =
      check(QV_TabSheetOptions, "CheckBoxDisableStyles", QStringLiteral("Disable Styles"), 8, 26, 200);
  CheckBoxHQScale = check(QV_TabSheetOptions, "CheckBoxHQScale", QStringLiteral("HQ Scale"), 8, 48, 200);
  // The upscale box on a row of its own, under the scaling it belongs to.
  label(QV_TabSheetOptions, "LabelImageUpScale", QStringLiteral("Image upscale, %"), 24, 70, 142);
  EditImageUpScale = edit(QV_TabSheetOptions, "EditImageUpScale", 168, 70, 48);
  CheckBoxFocus = check(QV_TabSheetOptions, "CheckBoxFocus", QStringLiteral("Watch the Focus"), 8, 94, 200);
  CheckBoxConfirmations =
      check(QV_TabSheetOptions, "CheckBoxConfirmations", QStringLiteral("Confirmations"), 8, 116, 200);
  CheckBoxClock24 = check(QV_TabSheetOptions, "CheckBoxClock24", QStringLiteral("24 hours"), 8, 138, 200);
  RadioGroupSearchMode = group(QV_TabSheetOptions, "RadioGroupSearchMode", QStringLiteral("Priority"),
                               {QStringLiteral("Quality"), QStringLiteral("Speed")}, 220, 4, 220);
  RadioGroupTextMovement = group(
      QV_TabSheetOptions, "RadioGroupTextMovement", QStringLiteral("Text Movement"),
      {QStringLiteral("Scroll"), QStringLiteral("Jump"), QStringLiteral("Fade"), QStringLiteral("Wave")}, 220, 70, 220);
  RadioGroupBiDiMode = group(QV_TabSheetOptions, "RadioGroupBiDiMode", QStringLiteral("Text Direction"),
                             {QStringLiteral("Left-to-Right"), QStringLiteral("Right-to-Left")}, 220, 174, 220);

  // --- Mouse
  QV_TabSheetMouse = page("QV_TabSheetMouse");
  RadioGroupTextSelection =
      group(QV_TabSheetMouse, "RadioGroupTextSelection", QStringLiteral("Mouse click will change:"),
            {QStringLiteral("Selection"), QStringLiteral("Position"), QStringLiteral("Page, Mode 1"),
             QStringLiteral("Page, Mode 2"), QStringLiteral("Speed"), QStringLiteral("Position, Inverted"),
             QStringLiteral("Position, Inverted Precise")},
            8, 4, 210);
  RadioGroupMouseWheel = group(
      QV_TabSheetMouse, "RadioGroupMouseWheel", QStringLiteral("Mouse wheel will change:"),
      {QStringLiteral("Position"), QStringLiteral("Page"), QStringLiteral("Speed"), QStringLiteral("Speed Accurate")},
      226, 4, 210);

  // --- Teleprompter
  QV_TabSheetTele = page("QV_TabSheetTele");
  RadioGroupTeleA = group(QV_TabSheetTele, "RadioGroupTeleA", QStringLiteral("Main Monitor"),
                          {QStringLiteral("Normal"), QStringLiteral("Mirror")}, 8, 4, 200);
  // Has one more item than the main monitor's group: Normal is item 0 there and item 1 here, so
  // the indexes of the two groups must not be mixed.
  RadioGroupTeleB = group(QV_TabSheetTele, "RadioGroupTeleB", QStringLiteral("Second Monitor"),
                          {QStringLiteral("Disable"), QStringLiteral("Normal"), QStringLiteral("Mirror")}, 220, 4, 200);

  // --- About (also shown for Help)
  QV_TabSheetAbout = page("QV_TabSheetAbout");
  PaintBoxAbout = new TPaintBox(QV_TabSheetAbout);
  PaintBoxAbout->setObjectName(QStringLiteral("PaintBoxAbout"));
  PaintBoxAbout->setGeometry(8, 8, 264, 136);

  // Pages whose settings come with their own features: empty for now.
  QV_TabSheetBookSkin = page("QV_TabSheetBookSkin");
  QV_TabSheetScrollSkin = page("QV_TabSheetScrollSkin");
  QV_TabSheetSpeech = page("QV_TabSheetSpeech");
  QV_TabSheetSpeechSpeed = page("QV_TabSheetSpeechSpeed");
  QV_TabSheetSpeechDict = page("QV_TabSheetSpeechDict");
  QV_TabSheetCursor = page("QV_TabSheetCursor");
  QV_TabSheetAlarm = page("QV_TabSheetAlarm");
  QV_TabSheetTouch = page("QV_TabSheetTouch");
  QV_TabSheetTextColor = page("QV_TabSheetTextColor");

  // Set last because it copies the page pointers, which are null or unset until the pages exist.
  // Its order is its own, not that of the stack, and a page may stand in it twice: Speed is at 5
  // and 9, About at 21 and 22. An entry put in the middle shifts the positions of those after it.
  OptionPages = {QV_TabSheetBook,         QV_TabSheetSetup,   QV_TabSheetModeNew,     QV_TabSheetScrollFormat,
                 QV_TabSheetScrollScroll, QV_TabSheetSpeed,   QV_TabSheetFontProp,    QV_TabSheetFontFix,
                 QV_TabSheetBookFormat,   QV_TabSheetSpeed,   QV_TabSheetFontBook,    QV_TabSheetBookSkin,
                 QV_TabSheetColor,        QV_TabSheetSpeech,  QV_TabSheetSpeechSpeed, QV_TabSheetSpeechDict,
                 QV_TabSheetCursor,       QV_TabSheetToolBar, QV_TabSheetOptions,     QV_TabSheetAlarm,
                 QV_TabSheetTele,         QV_TabSheetAbout,   QV_TabSheetAbout,       QV_TabSheetScrollSkin,
                 QV_TabSheetTouch,        QV_TabSheetMouse,   QV_TabSheetJump,        QV_TabSheetTextColor};
  QV_PageControl->setCurrentWidget(QV_TabSheetBook);
}
