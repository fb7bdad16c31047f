// Bookmarks, position files, the jump and go-to dialogs of the main window,
// and its touch buttons in the configuration.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "TQV_Bookmarks.h"
#include "TQV_GoTo.h"
#include "TQV_Jump.h"
#include "TQV_Main.h"
#include "XELStringUtils.h"
#include "XEL_Bookmarks.h"
#include "XEL_PosFile.h"
#include "XEL_StartUp.h"
#include "XEL_XML.h"
#include "library_ui/windows/TQV_Library.h"

namespace {

// Takes the reader to a place chosen in a dialog or named by a position file, and makes bookmarks
// and text fragments from the screen. The dialogs are created on first use and then reused. A jump
// first saves the current place to the history and then puts the target at the top of the screen.
// When a dialog is answered with Retry, the jump dialog's position goes to the search for its
// book, if one is bound. The touch buttons are also carried between the window and the
// configuration here.
XELWideString X(const QString& text) {
  return XELWideString(text.toStdU16String());
}

// The main window's texts of these commands.
void AddTexts(vcl::TsiLang& texts) {
  static const struct {
    const char* key;
    const char16_t* text;
  } kEnglish[] = {
      {"TextPosTitleSave", u"Save Position in the Text"},
      {"TextPosTitleLoad", u"Import Text Potition"},
      {"Err03", u"File Write Error"},
      {"Err04", u"File Read Error - "},
  };
  // Only missing texts are filled in, so a text already set for this language stays, and calling
  // this again at each use of a dialog changes nothing.
  for (const auto& t : kEnglish)
    if (texts.GetTextIn(t.key, 1).empty()) texts.SetText(t.key, 1, t.text);
}

}  // namespace

TQV_Bookmarks& TQV_Main::BookmarksWindow() {
  AddTexts(siLang1);
  if (bookmarksWindow_ == nullptr) {
    bookmarksWindow_ = new TQV_Bookmarks(this);
    bookmarksWindow_->Main = this;
  }
  return *bookmarksWindow_;
}

TQV_Percent& TQV_Main::PercentDialog() {
  if (percentDialog_ == nullptr) percentDialog_ = new TQV_Percent(this);
  return *percentDialog_;
}

TQV_JumpPos& TQV_Main::JumpDialog() {
  AddTexts(siLang1);
  if (jumpDialog_ == nullptr) {
    jumpDialog_ = new TQV_JumpPos(this);
    jumpDialog_->Main = this;
  }
  return *jumpDialog_;
}

void TQV_Main::GoToTextPosition(std::int64_t position) {
  // The tests come before the history is touched, so a refused jump leaves no entry. A negative
  // position, such as the -1 of an import without a target, ends here too.
  if (position < 0 || Engine.Measure == nullptr || Engine.ParagraphIndex.count < 2) return;
  SavePositionToHistory(true);
  PlaceAtTop(position);
}

void TQV_Main::ShowGoToPercentDialog() {
  const std::int32_t f = OpenBook.textStart;
  const std::int32_t L = OpenBook.textEnd;
  if (Engine.Paragraphs.first == nullptr || !(f < L)) return;
  TQV_Percent& d = PercentDialog();
  std::int32_t mode = Options.PageNumberMode;
  std::int32_t T = Options.TotalPages;
  std::int32_t S = Options.PageSize;
  const XELGoToState now = XELGoToCurrent(Engine, f, L, mode, T, S);
  (mode == 1 ? d.RadioButton2 : mode == 2 ? d.RadioButton3 : d.RadioButton1)->setChecked(true);
  d.TextLength = static_cast<std::int64_t>(L) - f;
  d.Edit1->setText(QString::fromStdU16String(std::u16string(
      XELFixDecimalSeparator(false, XELWideString::FromAnsiString(XELPosPercentText(now.millionths))).View())));
  d.EditTotal->setText(QString::number(T));
  d.EditSize->setText(QString::number(S));
  d.Edit3->setText(QString::number(now.page));
  // With any other answer the options and the history stay as they were.
  if (d.ShowModal() != TQV_Percent::mrOk) return;

  SavePositionToHistory(true);
  // The book may have changed while the dialog was up, so its bounds are read again here and below
  // instead of using the values taken before.
  if (!(OpenBook.textStart < OpenBook.textEnd)) return;
  // Each value is taken over only if it is usable, and otherwise the earlier one stays: a total of
  // 0 or a page size of 80 is ignored, while a size of 100 is the smallest accepted.
  if (d.Mode() >= 0) mode = Options.PageNumberMode = d.Mode();
  if (const std::int32_t t = TQV_Percent::IntOf(d.EditTotal); t > 0) T = Options.TotalPages = t;
  if (const std::int32_t s = TQV_Percent::IntOf(d.EditSize); s >= 100) S = Options.PageSize = s;
  const std::int64_t target =
      XELGoToTarget(OpenBook.textStart, OpenBook.textEnd, mode, T, S, TQV_Percent::IntOf(d.Edit3), d.Percent);
  if (target < 0) return;
  PlaceAtTop(target);
}

std::int32_t TQV_Main::ShowBookmarks() {
  TQV_Bookmarks& b = BookmarksWindow();
  // The field works both ways: it gives the window the current place and, after Ok, holds the
  // place to go to.
  b.TargetPosition = GetTextPosition();
  const std::int32_t result = b.ShowModal();
  if (result == TQV_Bookmarks::mrOk) {
    GoToTextPosition(b.TargetPosition);
  } else if (result == TQV_Bookmarks::mrRetry && OnPositionSearch) {
    OnPositionSearch(JumpDialog().NewPosition());
  }
  return result;
}

void TQV_Main::AddBookmark() {
  std::int32_t position = 0;
  XELWideString text;
  if (!XELBookmarkFromScreen(Engine, GetTextPosition(), position, text)) return;
  Engine.Bookmarks.Add(position, text);
  // The position bar marks the bookmarks.
  if (View.PositionBarWidth > 0) InvalidateView();
}

void TQV_Main::SavePositionFileAs() {
  BookmarksWindow().SavePositionFileAs();
}

std::int32_t TQV_Main::GetPositionFragment(XELWideString& fragment) {
  // Cleared first, so that the -1 for no open book comes with an empty fragment and not with the
  // caller's old text.
  fragment.Clear();
  if (!OpenBook.IsOpen()) return -1;
  const std::int32_t millionths = XELScreenMillionths(Engine, OpenBook.textStart, OpenBook.textEnd);
  fragment = XELPositionFragment(Engine, GetTextPosition());
  return millionths;
}

// Returns -1 if the file cannot be read, 0 if the dialog does not accept the record, and otherwise
// the dialog's answer. The target stays -1 unless that answer is Ok, and the percentage is then
// read from the edit, so a value changed by the user counts.
std::int32_t TQV_Main::ImportPositionFile(const XELWideString& path, XELXMLData& record, std::int64_t& target) {
  target = -1;
  // Fetched before the file is read, because this call also adds the error text that the failure
  // branch shows.
  TQV_JumpPos& jump = JumpDialog();
  if (!XELReadPosFile(path, record)) {
    XELXMLData::Clear(&record);
    vcl::ShowErrorMessage(siLang1.GetText("Err04") + std::u16string(path.View()));
    return -1;
  }
  if (!jump.LoadPosition(record)) return 0;
  const std::int32_t result = jump.ShowModal();
  if (result == TQV_JumpPos::mrOk)
    target = XELPercentToPosition(OpenBook.textStart, OpenBook.textEnd,
                                  XELPosPercentValue(X(jump.TntEditPositionImport->text())));
  return result;
}

void TQV_Main::OpenPositionFile(const XELWideString& path) {
  XELXMLData record(XELXMLData::kElement);
  std::int64_t target = -1;
  const std::int32_t result = ImportPositionFile(path, record, target);
  // The record is needed only for the import and is cleared whatever the result, even after a
  // failed read that has already cleared it.
  XELXMLData::Clear(&record);
  if (result == TQV_JumpPos::mrOk) {
    GoToTextPosition(target);
    // Opened from the library window: the reader shows the place.
    if (QV_Library != nullptr && QV_Library->isVisible()) QV_Library->close();
    XELStartTrace("position file opened at " + std::to_string(target));
  } else if (result == TQV_JumpPos::mrRetry && OnPositionSearch) {
    OnPositionSearch(JumpDialog().NewPosition());
  }
}

void TQV_Main::LoadTouchButtons(const XELOpt& config) {
  // A configuration without this node leaves the buttons as they are.
  if (const XELOpt* buttons = config.Find(kConfigTouchButtons)) TouchButtons.LoadFromOptions(*buttons);
}

void TQV_Main::SaveTouchButtons(XELOpt& config) const {
  XELOpt* buttons = config.FindOrAdd(kConfigTouchButtons);
  // The node may already exist with earlier entries, which would otherwise remain beside the ones
  // written now.
  buttons->ClearChildren();
  TouchButtons.SaveToOptions(*buttons);
}
