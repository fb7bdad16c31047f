// The library window's searches: "Find the Books" (the criteria dialog),
// "Simple Search", the edit panel's "A" and "S" buttons, "Import Read
// Position", the matcher the "Found" node lists its books with, and the
// progress display of a search with its text lines.
#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <chrono>

#include "TQV_Bookmarks.h"
#include "TQV_Jump.h"
#include "TQV_LibFind.h"
#include "TQV_Library.h"
#include "TQV_Main.h"
#include "TQV_Progress.h"
#include "XEL_FilesSystem.h"
#include "XEL_LibFindRules.h"
#include "XEL_StartUp.h"
#include "platform/win/win_text.h"

namespace {

constexpr std::uint32_t kOptionSearchHistory = 306;

// The edit panel's author memo has no change of its own when the panel is
// enabled or disabled; the find buttons follow it all the same.
class EnabledWatcher : public QObject {
 public:
  EnabledWatcher(QObject* parent, std::function<void()> changed) : QObject(parent), changed_(std::move(changed)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::EnabledChange) changed_();
    return QObject::eventFilter(watched, e);
  }

 private:
  std::function<void()> changed_;
};

QString Q(std::u16string_view text) {
  return QString::fromStdU16String(std::u16string(text));
}

}  // namespace

TQV_LibFind& TQV_Library::FindDialog() {
  if (QV_LibFind == nullptr) {
    auto* dialog = new TQV_LibFind(this);
    dialog->CollectionNames = [this] {
      std::vector<QString> names;
      for (XELLibraryCollection* c = Library.firstCollection; c != nullptr; c = c->next)
        names.push_back(Q(c->name.View()));
      return names;
    };
    dialog->PersistentSelection = [this] { return PersistentSelection; };
    dialog->Criteria.afterContentSearch = [] { vcl::ProcessMessages(); };
  }
  return *QV_LibFind;
}

TQV_LibFindSimple& TQV_Library::SimpleFindDialog() {
  if (QV_LibFindSimple == nullptr) new TQV_LibFindSimple(this);
  return *QV_LibFindSimple;
}

void TQV_Library::BuildSearchControls() {
  if (auto* toolBar = findChild<QToolBar*>()) {
    ToolButtonFind = new QToolButton(toolBar);
    ToolButtonFind->setObjectName(QStringLiteral("ToolButtonFind"));
    ToolButtonFind->setText(QStringLiteral("Find"));
    ToolButtonFind->setToolTip(Q(XELLibraryCommand(kCmdFind).caption));
    toolBar->addWidget(ToolButtonFind);
    connect(ToolButtonFind, &QToolButton::clicked, this, [this] { RunCommand(kCmdFind); });
  }
  QWidget* panel = PanelEditRight;
  SpeedButtonFindAuthor = new QToolButton(panel);
  SpeedButtonFindAuthor->setObjectName(QStringLiteral("SpeedButtonFindAuthor"));
  SpeedButtonFindAuthor->setText(QStringLiteral("A"));
  SpeedButtonFindAuthor->setToolTip(QStringLiteral("To find all books of the author"));
  SpeedButtonFindSeries = new QToolButton(panel);
  SpeedButtonFindSeries->setObjectName(QStringLiteral("SpeedButtonFindSeries"));
  SpeedButtonFindSeries->setText(QStringLiteral("S"));
  SpeedButtonFindSeries->setToolTip(QStringLiteral("To find all books of a series"));
  // After the number box.
  EditButtons->insertWidget(0, SpeedButtonFindSeries);
  EditButtons->insertWidget(0, SpeedButtonFindAuthor);
  connect(SpeedButtonFindAuthor, &QToolButton::clicked, this, [this] {
    if (!RefusedWhileBusy("SpeedButtonFindAuthor")) SpeedButtonFindAuthorClick();
  });
  connect(SpeedButtonFindSeries, &QToolButton::clicked, this, [this] {
    if (!RefusedWhileBusy("SpeedButtonFindSeries")) SpeedButtonFindSeriesClick();
  });
  connect(TntMemoAuthor, &QPlainTextEdit::textChanged, this, [this] { UpdateFindButtons(); });
  connect(TntEditTitle, &QLineEdit::textChanged, this, [this] { UpdateFindButtons(); });
  connect(TntEditSeries, &QLineEdit::textChanged, this, [this] { UpdateFindButtons(); });
  connect(TntEditNumber, &QLineEdit::textChanged, this, [this] { UpdateFindButtons(); });
  TntMemoAuthor->installEventFilter(new EnabledWatcher(this, [this] { UpdateFindButtons(); }));
  UpdateFindButtons();

  ChoosePositionFile = [this](const QString& title) {
    return QFileDialog::getOpenFileName(this, title, QString(), QStringLiteral("*.pos"));
  };
  // Deferred actions of the main window: a reading position's book looked
  // up, and a position file imported.
  OnDeferredSearch = [this] {
    FindDialog().PresetFromReadPosition();
    ToolButtonFindClick();
  };
  ImportReadPositionFile = [this](const XELWideString& path) { ImportPositionFile(path); };
  searchProgress_.owner = this;
  ShownList.progress = &searchProgress_;
  ShownList.matchesSearch = [this](XELLibraryFile* book) { return MatchesSearch(book); };
  SyncSearchState();
}

void TQV_Library::SyncSearchState() {
  // Until the find dialog is made no search has been asked for: the window
  // made at every start does not make the dialog for that.
  if (QV_LibFind == nullptr) {
    ShownList.searchResult = 0;
    ShownList.searchMarkedOnly = false;
    ShownList.searchInText = false;
    return;
  }
  const XELSearchCriteria& c = QV_LibFind->Criteria;
  ShownList.searchResult = c.inForce ? 1 : 0;
  ShownList.searchMarkedOnly = c.markedOnly;
  ShownList.searchInText = c.text[kSearchContent].set;
}

bool TQV_Library::MatchesSearch(XELLibraryFile* book) {
  const XELSearchCriteria& c = FindDialog().Criteria;
  if (matcher_ == nullptr || matcherCriteria_ != &c || matcher_->Version() != c.version) {
    matcher_ = std::make_shared<XELSearchMatcher>(c);
    matcherCriteria_ = &c;
  }
  return matcher_->Matches(*book);
}

void TQV_Library::UpdateFindButtons() {
  if (SpeedButtonFindAuthor == nullptr) return;
  const bool panel = TntMemoAuthor->isEnabled();
  SpeedButtonFindAuthor->setEnabled(panel &&
                                    (!TntMemoAuthor->toPlainText().isEmpty() || !TntEditTitle->text().isEmpty()));
  SpeedButtonFindSeries->setEnabled(panel && (!TntEditSeries->text().isEmpty() || !TntEditNumber->text().isEmpty()));
  if (Shown && SpeedButtonFindAuthor->isVisible()) {
    // Where the button is and the title it looks for, for drivers of the
    // running program.
    const QPoint at = SpeedButtonFindAuthor->mapToGlobal(QPoint(0, 0));
    XELStartTrace("library find-author " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " " +
                  std::to_string(SpeedButtonFindAuthor->width()) + " " +
                  std::to_string(SpeedButtonFindAuthor->height()) + " " +
                  (SpeedButtonFindAuthor->isEnabled() ? "on " : "off ") + TntEditTitle->text().toStdString());
  }
}

void TQV_Library::RunFoundSearch() {
  PaintBoxPreview->repaint();
  vcl::ProcessMessages();
  Library.ClearFoundMarks();
  SyncSearchState();
  TntPageControl->SetActivePageIndex(kTreeOthers);
  ReselectNode(FixedNode(kNodeFound));
  // What the search listed, for drivers of the running program.
  std::string line = "library found " + std::to_string(Library.rowCount);
  std::int32_t n = 0;
  for (XELLibraryFile* b = Library.firstShown; b != nullptr && n < 50; b = b->nextShown, ++n)
    line += " " + win::Utf16ToUtf8(XELExtractFileName(b->path).View());
  XELStartTrace(line);
}

void TQV_Library::ToolButtonFindClick() {
  const int result = FindDialog().ShowModal();
  SyncSearchState();
  if (result == vcl::mrOk) RunFoundSearch();
  PaintBoxPreview->update();
}

void TQV_Library::SimpleSearch1Click() {
  TQV_LibFindSimple& simple = SimpleFindDialog();
  FindDialog();
  simple.SetHistory(XELSearchHistoryLines(Library.options.GetText(kOptionSearchHistory, XELWideString()).View()));
  if (simple.ShowModal() == vcl::mrOk) {
    Library.options.SetText(kOptionSearchHistory, XELWideString(XELSearchHistoryText(simple.History())));
    RunFoundSearch();
  }
  PaintBoxPreview->update();
}

void TQV_Library::SpeedButtonFindAuthorClick() {
  TQV_LibFind& find = FindDialog();
  find.BitBtnResetClick();
  // The memo's lines become one line: a line break is one space, other
  // control units go.
  QString author;
  for (QChar c : TntMemoAuthor->toPlainText()) {
    if (c == u'\r' || c == u'\n') {
      author += u' ';
    } else if (c.unicode() >= 0x20) {
      author += c;
    }
  }
  find.TntEditA[kSearchAuthor]->setText(author);
  find.TntEditA[kSearchTitle]->setText(TntEditTitle->text());
  for (std::int32_t row : {kSearchAuthor, kSearchTitle}) {
    find.CBB_[row]->SetChecked(true);
    find.CBC_[row]->SetChecked(true);
  }
  ToolButtonFindClick();
}

void TQV_Library::SpeedButtonFindSeriesClick() {
  TQV_LibFind& find = FindDialog();
  find.BitBtnResetClick();
  find.TntEditA[kSearchSeries]->setText(TntEditSeries->text() + QLatin1Char('\\'));
  find.CBB_[kSearchSeries]->SetChecked(true);
  find.CBC_[kSearchSeries]->SetChecked(true);
  ToolButtonFindClick();
}

void TQV_Library::ImportReadPosition1Click() {
  if (QV_Main == nullptr || !ChoosePositionFile) return;
  const QString path = ChoosePositionFile(Q(QV_Main->siLang1.GetText("TextPosTitleLoad")));
  if (!path.isEmpty()) ImportPositionFile(XELWideString(path.toStdU16String()));
}

void TQV_Library::ImportPositionFile(const XELWideString& path) {
  if (QV_Main == nullptr) return;
  XELXMLData& record = QV_Main->BookmarksWindow().PositionRecord;
  std::int64_t target = -1;
  // Reading (with "File Read Error - " when it fails), the jump dialog and
  // the target of its Jump are the reader's.
  const std::int32_t result = QV_Main->ImportPositionFile(path, record, target);
  XELXMLData::Clear(&record);
  if (result == TQV_JumpPos::mrOk) {
    // A position outside 0..100, or a reader without a book, leaves all as it is.
    if (target < 0) return;
    QV_Main->GoToTextPosition(target);
    close();
    XELStartTrace("position file opened at " + std::to_string(target));
  } else if (result == TQV_JumpPos::mrRetry) {
    FindDialog().PresetFromReadPosition();
    ToolButtonFindClick();
  }
}

// ---------------------------------------------------------------------------
// The progress display of a search.

void TQV_Library::PaintTwoProgressLines(QWidget& box, QPainter& painter) {
  painter.fillRect(box.rect(), box.palette().window());
  painter.setPen(box.palette().color(QPalette::WindowText));
  const QString lines[2] = {ProgressLine1, ProgressLine2};
  for (int i = 0; i < 2; ++i) {
    const QRect band(0, i * ProgressLineHeight, box.width(), ProgressLineHeight);
    painter.save();
    painter.setClipRect(band);
    painter.drawText(band, Qt::AlignLeft | Qt::AlignTop, lines[i]);
    painter.restore();
  }
}

void TQV_Library::PaintThreeProgressLines(QWidget& box, QPainter& painter) {
  PaintTwoProgressLines(box, painter);
  const QRect band(0, 2 * ProgressLineHeight, box.width(), ProgressLineHeight);
  painter.save();
  painter.setClipRect(band);
  painter.setPen(box.palette().color(QPalette::WindowText));
  painter.drawText(band, Qt::AlignLeft | Qt::AlignTop, ProgressLine3);
  painter.restore();
}

void TQV_Library::SearchProgress::Open(const XELWideString& caption, std::int32_t maximum, bool withLines) {
  if (owner == nullptr) return;
  QWidget* parent = QV_Main != nullptr ? static_cast<QWidget*>(QV_Main) : static_cast<QWidget*>(owner);
  const QString text = Q(caption.View());
  if (withLines) {
    owner->ProgressLineHeight = parent->fontMetrics().boundingRect(QStringLiteral("A1")).height();
    owner->ProgressLine1.clear();
    owner->ProgressLine2.clear();
    TQV_Library* w = owner;
    display =
        std::make_shared<XELProgress>(parent, maximum, text, 2 * owner->ProgressLineHeight,
                                      [w](QWidget& box, QPainter& painter) { w->PaintTwoProgressLines(box, painter); });
  } else {
    display = std::make_shared<XELProgress>(parent, maximum, text);
  }
}

void TQV_Library::SearchProgress::Step(std::int32_t position, const XELWideString& line1, const XELWideString& line2) {
  if (owner != nullptr) {
    owner->ProgressLine1 = Q(line1.View());
    owner->ProgressLine2 = Q(line2.View());
  }
  if (display != nullptr) display->SetPosition(position);
  // Pending messages run between books: that is how the stop request of
  // the main window's activation reaches a search. A walk over half a
  // million records lets them run every 30 ms rather than after each book,
  // which alone would take longer than the whole test of the books.
  const auto now = std::chrono::steady_clock::now();
  if (now - lastMessages < std::chrono::milliseconds(30)) return;
  lastMessages = now;
  vcl::ProcessMessages();
}

void TQV_Library::SearchProgress::Close() {
  display.reset();
}

bool TQV_Library::SearchProgress::CancelRequested() {
  return QV_Main != nullptr && QV_Main->EscCancelRequested;
}
