// The library window's commands that change the records of the selected
// books without touching their text: "Edit the Books Info" (the book
// information editor, for one book or many), "Change Case", "Detect Author
// and Title", "Detect Author Surname", "Reset Surname" and "Rename the
// Books". Records change in memory through the setters; the modified ones
// of the main collection are then written into their books in one pass and
// the selected node is listed again.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QToolButton>

#include "TQV_BookEdit.h"
#include "TQV_ChangeCase.h"
#include "TQV_Library.h"
#include "TQV_Main.h"
#include "XELStringUtils.h"
#include "XEL_BookEdit.h"
#include "XEL_CanvasText.h"
#include "XEL_Progress.h"
#include "XEL_StartUp.h"

namespace {

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}
std::u16string U(const QString& text) {
  return text.toStdU16String();
}
std::u16string V(const XELWideString& text) {
  return std::u16string(text.View());
}

// A book without a collection counts as outside the main one, so the commands limited to main
// books pass it over.
bool InMain(const XELLibraryFile* book) {
  return book->collection != nullptr && book->collection->kind == XELLibraryCollection::kMain;
}

// Cut at an embedded NUL, as the controls' texts are.
XELWideString CutAtNul(const XELWideString& text) {
  // Text without a NUL comes back unchanged. With one, the part before the first NUL is kept:
  // "ab", NUL, "cd" gives "ab", and a leading NUL gives an empty text.
  const std::u16string_view v = text.View();
  const std::size_t nul = v.find(u'\0');
  return nul == std::u16string_view::npos ? text : XELWideString(v.substr(0, nul));
}

}  // namespace

void TQV_Library::BuildBatchEditControls() {
  // Without a tool bar among the window's children no button is made, and both pointers stay as
  // they were; the commands themselves do not depend on the buttons.
  QToolBar* bar = findChild<QToolBar*>();
  if (bar == nullptr) return;
  ToolButtonEdit = new QToolButton(bar);
  ToolButtonEdit->setText(QStringLiteral("Edit"));
  ToolButtonEdit->setToolTip(QStringLiteral("Edit"));
  ToolButtonEdit->setObjectName(QStringLiteral("ToolButtonEdit"));
  bar->addWidget(ToolButtonEdit);
  // The click goes through RunCommand by its table entry instead of calling the handler, so the
  // button and the command table share one path.
  connect(ToolButtonEdit, &QToolButton::clicked, this, [this] { RunCommand(kCmdEditBooks); });
  ToolButtonDetect = new QToolButton(bar);
  ToolButtonDetect->setText(QStringLiteral("Detect"));
  ToolButtonDetect->setObjectName(QStringLiteral("ToolButtonDetect"));
  bar->addWidget(ToolButtonDetect);
  connect(ToolButtonDetect, &QToolButton::clicked, this, [this] { RunCommand(kCmdDetectAuthorTitle); });
}

// An entry that is not one of these six does nothing here.
void TQV_Library::RunBatchEditCommand(std::int32_t entry) {
  switch (entry) {
    case kCmdEditBooks:
      ToolButtonEditClick();
      break;
    case kCmdDetectAuthorTitle:
      ToolButtonDetectClick();
      break;
    case kCmdDetectAuthorSurname:
      DetectAuthorSurname1Click();
      break;
    case kCmdResetSurname:
      DeleteSurname1Click();
      break;
    case kCmdRenameBooks:
      RenametheBooks1Click();
      break;
    case kCmdChangeCase:
      ChangeCaseoftheBooksInfo1Click();
      break;
    default:
      break;
  }
}

// Made on first use and then reused, so texts and modes of the last showing are still in it. The
// pointer from new is dropped: the constructor has to set QV_LibEdit itself, because the next line
// dereferences it.
TQV_LibEdit& TQV_Library::BookEditDialog() {
  if (QV_LibEdit == nullptr) new TQV_LibEdit(this);
  return *QV_LibEdit;
}

// Same rule as BookEditDialog: the constructor must set the global that is returned here.
TQV_LibChangeCase& TQV_Library::ChangeCaseDialog() {
  if (QV_LibChangeCase == nullptr) new TQV_LibChangeCase(this);
  return *QV_LibChangeCase;
}

// Writes the modified records first and lists the selected node again afterwards, so the list
// shows the records as they stand after the save. Without a main window the caption falls back to
// a fixed English text.
void TQV_Library::SaveBatchEdits() {
  const XELWideString caption(QV_Main != nullptr ? QV_Main->siLang1.GetText("Saving") : std::u16string(u"Saving ..."));
  XELProgressScope progress(1, caption);
  // The maximum is held at 1 or more, so a save with nothing to write (total 0) does not give the
  // progress display a range of zero.
  Library.SaveModifiedFiles(
      [&progress](std::int32_t done, std::int32_t total) { progress.SetMaxAndPosition(done, std::max(total, 1)); });
  RefreshCurrentNode();
}

// Works in two passes: the first marks the chosen books of the shown list, the second processes
// the marked ones in the library's order. Selection and `accept` are thus settled before any
// record changes, and a change that moves books in the shown list cannot disturb the choice. An
// empty `accept` takes all the books that pass the other tests.
void TQV_Library::RunBatch(bool mainOnly, const std::function<bool(XELLibraryFile* book)>& accept,
                           const std::function<void(XELLibraryFile* book)>& process) {
  TntControlExit();
  // Has to come before the marking: the second pass looks at workMark alone, so a mark left from
  // an earlier job would bring in a book that is not selected.
  Library.ClearProcessedMarks();
  for (XELLibraryFile* book = Library.firstShown; book != nullptr; book = book->nextShown)
    if (book->selected && !book->missing && (!mainOnly || InMain(book)) && (!accept || accept(book)))
      book->workMark = true;
  std::size_t processed = 0;
  // The link to the next book is read after `process` returns, so `process` must not free the book
  // it is given.
  for (XELLibraryFile* book = Library.firstBook; book != nullptr; book = book->nextBook)
    if (book->workMark) {
      process(book);
      ++processed;
    }
  // Runs even when no book was marked, so the node is listed again in that case too.
  SaveBatchEdits();
  // For drivers of the running program: the records are changed and saved.
  XELStartTrace("library batch " + std::to_string(processed) + " books");
}

void TQV_Library::ChangeCaseoftheBooksInfo1Click() {
  TntControlExit();
  TQV_LibChangeCase& dialog = ChangeCaseDialog();
  if (dialog.ShowModal() != TQV_LibChangeCase::mrOk) return;
  // Indexed by field: 0 author, 1 title, 2 category, 3 series name, 4 series number, 5 comments. A
  // style of 0 or less leaves its field alone. The array must be at least as long as the dialog's
  // CaseStyles, since the copy takes its length from there.
  std::int32_t styles[6];
  std::copy(std::begin(dialog.CaseStyles), std::end(dialog.CaseStyles), styles);
  RunBatch(true, {}, [&styles](XELLibraryFile* book) {
    auto in = [](const XELWideString& text, std::int32_t style) {
      return XELWideString(XELApplyCaseStyle(text.View(), style));
    };
    if (styles[0] > 0) book->SetAuthor(in(book->author, styles[0]));
    if (styles[1] > 0) book->SetTitle(in(book->title, styles[1]));
    if (styles[2] > 0) book->SetCategory(in(book->category, styles[2]));
    if (styles[5] > 0) book->SetComments(in(book->comments, styles[5]));
    // Series name and number are stored as one text, joined by a backslash, so restyling one part
    // means writing both. With s above 0 and n at 0, name "dune" and number "iv" give the restyled
    // name, the backslash and "iv" untouched.
    const std::int32_t s = styles[3], n = styles[4];
    const std::u16string name = V(book->seriesName), number = V(book->seriesNumberText);
    std::u16string full;
    bool change = false;
    if (s > 0 && n > 0) {
      // The `change` tests keep a book without the part in question from being written; otherwise
      // a book with no series would get a lone backslash as its series.
      change = !book->series.IsEmpty();
      full = XELApplyCaseStyle(name, s) + u"\\" + XELApplyCaseStyle(number, n);
    } else if (s > 0) {
      change = !name.empty();
      full = XELApplyCaseStyle(name, s) + u"\\" + number;
    } else if (n > 0) {
      change = !number.empty();
      full = name + u"\\" + XELApplyCaseStyle(number, n);
    }
    if (change) book->SetSeries(XELWideString(full));
  });
}

void TQV_Library::ToolButtonDetectClick() {
  // The English text is put in only when that slot is empty, so a text already loaded stays.
  if (siLang1.GetTextIn("Text01", 1).empty()) siLang1.SetText("Text01", 1, u"Search of the author of the book");
  const XELWideString caption(siLang1.GetText("Text01"));
  RunBatch(true, {}, [&caption](XELLibraryFile* book) {
    // Detection runs only on a book with first lines to read; another book
    // keeps its author and title rather than lose them to nothing.
    const bool canRun = !book->missing && !book->noAuthorTitle && book->previewLineCount > 0;
    if (!canRun) return;
    // The old author and title are gone from here on, whatever the detection finds, so the test
    // above must stay ahead of these two calls.
    book->SetAuthor(XELWideString());
    book->SetTitle(XELWideString());
    book->DetectAuthorTitle(caption);
  });
}

void TQV_Library::DetectAuthorSurname1Click() {
  // Books without an author, or with surnames already marked, are left out before the pass starts,
  // so marks already there are not worked out anew.
  RunBatch(
      true, [](XELLibraryFile* book) { return !book->author.IsEmpty() && !book->surnamesMarked; },
      [](XELLibraryFile* book) { book->DetectAuthorSurname(); });
}

void TQV_Library::DeleteSurname1Click() {
  // Takes out all the ampersands, not just the first: "A &B; C &D" becomes "A B; C D".
  RunBatch(true, {},
           [](XELLibraryFile* book) { book->SetAuthor(XELWideString(XELRemoveCharW(V(book->author), u'&'))); });
}

void TQV_Library::RenametheBooks1Click() {
  RunBatch(true, {}, [](XELLibraryFile* book) { book->RenameByTemplate(); });
}

// One turn of the loop is one showing of the editor: gather the selected books, fill the dialog,
// show it, apply the changes, then move on if Next was asked for. Unlike the RunBatch commands in
// this file, it does not limit the choice to the main collection.
void TQV_Library::ToolButtonEditClick() {
  TntControlExit();
  for (;;) {
    if (Library.rows.empty()) Library.BuildRows();
    Library.ClearProcessedMarks();
    XELEditCommon common;
    XELLibraryFile* first = nullptr;
    std::int32_t lastRow = -1;
    for (std::size_t r = 0; r < Library.rows.size(); ++r) {
      XELLibraryFile* book = Library.rows[r];
      if (book == nullptr || !book->selected || book->missing) continue;
      lastRow = static_cast<std::int32_t>(r);
      // ApplyBookEdits finds its books by this mark, so the marks must outlast the dialog.
      book->workMark = true;
      if (first == nullptr) {
        first = book;
        if (LoadBookPreview && !LoadBookPreview(book)) PaintBoxPreview->update();
      }
      // The values must stand in the order of XELEditCommon's indices, because the common texts
      // are read back by those indices below.
      const std::u16string values[XELEditCommon::kCount] = {
          V(book->fileName), V(book->title),      V(book->EditedAuthor()),  V(book->category),
          V(book->comments), V(book->seriesName), V(book->seriesNumberText)};
      common.Add(values);
    }
    // Ends the command when nothing usable is selected, and also the loop when the row moved to by
    // Next is missing or could not be selected.
    if (first == nullptr) return;

    TQV_LibEdit& dialog = BookEditDialog();
    dialog.BookRecord = first;
    dialog.Library = &Library;
    // The file name as the system's ANSI code page shows it.
    dialog.LabelFileName->setText(Q(V(XELWideString::FromAnsiString(
        XELWideString::ToAnsiString(XELWideString(common.text[XELEditCommon::kFileName]))))));
    dialog.TntEditTitle->setText(Q(common.text[XELEditCommon::kTitle]));
    dialog.TntEditSeries->setText(Q(common.text[XELEditCommon::kSeries]));
    dialog.TntEditNumber->setText(Q(common.text[XELEditCommon::kNumber]));
    dialog.TntMemoAuthor->setPlainText(Q(common.text[XELEditCommon::kAuthor]));
    dialog.TntMemoCategory->setPlainText(Q(common.text[XELEditCommon::kCategory]));
    dialog.TntMemoComments->setPlainText(Q(common.text[XELEditCommon::kComments]));
    // ApplyBookEdits writes just the fields whose modified flag is set. A flag left on after this
    // filling would write the common text over that field in all the marked books.
    for (QLineEdit* e : {dialog.TntEditTitle, dialog.TntEditSeries, dialog.TntEditNumber}) e->setModified(false);
    for (QPlainTextEdit* m : {dialog.TntMemoAuthor, dialog.TntMemoCategory, dialog.TntMemoComments})
      m->document()->setModified(false);
    // The dialog is reused, so the merge modes are reset, or the choice made for the last book
    // would silently apply to this one.
    dialog.SetModes(0, 0);
    // Stepping on is offered for a single book only; with several selected both Next buttons are
    // off.
    dialog.BitBtnOKNext->setEnabled(common.books == 1);
    dialog.BitBtnCancelNext->setEnabled(common.books == 1);

    const int result = dialog.ShowModal();
    PaintBoxPreview->update();
    if (result == TQV_LibEdit::mrOk) ApplyBookEdits(dialog, first);

    // Next: whatever the result, the editor's book leaves the pane.
    if (Preview.book != nullptr) {
      SetPreviewBook(nullptr);
      PaintBoxPreview->update();
      ShowCurrentBook();
    }
    if (!dialog.NextRequested || lastRow < 0) return;
    if (Library.rows.empty()) Library.BuildRows();
    // With the last selected book in row 4 this is 5; in a list of five rows that is past the end
    // and the editor does not open again.
    const auto nextRow = static_cast<std::size_t>(lastRow) + 1;
    if (nextRow >= Library.rows.size()) return;
    XELLibraryFile* next = Library.rows[nextRow];
    // The next turn gathers its books from the selection, so the old one has to be cleared first,
    // or the books just edited would be taken again.
    Selection.DeselectAll();
    Library.current = next;
    if (next->listed) Selection.Select(next, true);
    Selection.MakeCurrent(next);
    ScrollToRow(next->row);
    DrawGrid1->Repaint();
    ShowCurrentBook();
  }
}

void TQV_Library::ApplyBookEdits(TQV_LibEdit& dialog, XELLibraryFile* shown) {
  const bool title = dialog.TntEditTitle->isModified(), series = dialog.TntEditSeries->isModified(),
             number = dialog.TntEditNumber->isModified(), author = dialog.TntMemoAuthor->document()->isModified(),
             category = dialog.TntMemoCategory->document()->isModified(),
             comments = dialog.TntMemoComments->document()->isModified();
  // With no box touched, nothing is saved and the node is not listed again, even after OK.
  if (!(title || series || number || author || category || comments)) return;
  const std::int32_t authorMode = dialog.AuthorMode(), categoryMode = dialog.CategoryMode();
  auto text = [](const QString& s) { return XELWideString(U(s)); };
  // The typed texts are cleaned once, before the loop, so the marked books all receive the same
  // values.
  const XELWideString newTitle = CutAtNul(XELWideString(XELTrimW(U(dialog.TntEditTitle->text()))));
  const XELWideString newSeries = XELNormaliseHierarchyName(false, text(dialog.TntEditSeries->text()));
  const XELWideString newNumber = XELTrimFieldText(text(dialog.TntEditNumber->text()));
  const XELWideString newAuthor = CutAtNul(XELNormaliseNameList(text(dialog.TntMemoAuthor->toPlainText())));
  const XELWideString newCategory = CutAtNul(XELNormaliseHierarchyList(text(dialog.TntMemoCategory->toPlainText())));
  const XELWideString newComments = text(dialog.TntMemoComments->toPlainText());

  // Taken first: a rename may list a book again while the walk is under way.
  std::vector<XELLibraryFile*> books;
  // Picks up the marks set by ToolButtonEditClick before the dialog was shown.
  for (XELLibraryFile* book = Library.firstShown; book != nullptr; book = book->nextShown)
    if (book->workMark) books.push_back(book);
  for (XELLibraryFile* book : books) {
    if (title) book->SetTitle(newTitle);
    if (author) {
      // The merge starts from EditedAuthor, the form the editor showed, not from the stored
      // author; RemarkAuthor then turns the result into the text to store.
      book->SetAuthor(book->RemarkAuthor(
          XELWideString(XELMergeFieldText(book->EditedAuthor().View(), newAuthor.View(), authorMode))));
      // Books whose first lines begin with the new author take it too.
      book->PropagateAuthor();
    }
    if (series || number)
      book->SetSeries(XELWideString(XELComposeSeries(series, number, newSeries.View(), newNumber.View(),
                                                     book->seriesName.View(), book->seriesNumberText.View())));
    // Comes after the title, author and series setters, so one rename covers all of them. A change
    // of category or comments alone does not lead here.
    if (title || author || series || number) book->RenameIfModified();
    if (category)
      book->SetCategory(XELWideString(XELMergeFieldText(book->category.View(), newCategory.View(), categoryMode)));
    // Comments have no merge mode: the typed text replaces the old comments in all the marked
    // books.
    if (comments) book->SetComments(newComments);
  }
  QApplication::processEvents();
  SaveBatchEdits();

  // Must follow SaveBatchEdits, which lists the node again; a row found earlier could be out of
  // date.
  GoToEditedBook(shown);
}
