// The page of the colourising dictionaries ("Colorizing Text"): the scan of
// the dictionary folder, the lists of available and active dictionaries
// with the order of those in use, the import of files, deleting, and the
// editor opened with a sample of the text on the screen.
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>

#include "TQV_Main.h"
#include "TQV_Options.h"
#include "XEL_DictFiles.h"
#include "XEL_DictOrder.h"
#include "XEL_FilesSystem.h"
#include "platform/win/win_text.h"
#include "settings/windows/TQV_ColorDictEdit.h"
#include "speech/windows/TQV_SpeechPages.h"

namespace {

QString Lang(const vcl::TsiLang& lang, const char* key) {
  return QString::fromStdU16String(lang.GetText(key));
}

// The two accessors through which the shared XELDict functions handle colour dictionaries. The
// first returns Order by reference, so that they can renumber; the second tells whether the
// dictionary is selected. An Order of -1 marks one that is not in use.
XELDictAccess<XELColorizeDict> ColorAccess() {
  return {[](XELColorizeDict& d) -> std::int32_t& { return d.Order; },
          [](const XELColorizeDict& d) { return d.Selected != 0; }};
}

// A snapshot of pointers in list order. It goes stale as soon as a dictionary is deleted, so
// callers build it anew for each operation.
std::vector<XELColorizeDict*> ColorDicts(XELColorize& c) {
  std::vector<XELColorizeDict*> out;
  for (XELColorizeDict* d = c.first; d != nullptr; d = d->next) out.push_back(d);
  return out;
}

constexpr char16_t kAlphabetSample[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz";

}  // namespace

void TQV_Main::BindColorPages() {
  TQV_OptionsPanel& P = *PanelOptions;
  TQV_SpeechPages& S = *SpeechPages;
  QWidget* page = P.QV_TabSheetTextColor;
  S.CheckBoxColorizing = new vcl::TCheckBox(QStringLiteral("Colorizing Enabled"), page);
  S.CheckBoxColorizing->setObjectName(QStringLiteral("CheckBoxColorizing"));
  S.CheckBoxColorizing->setGeometry(8, 6, 200, 20);
  // The lists and buttons of S.Color have to exist before the connections below can use them.
  S.Color.Build(page, "Color", 32);
  S.CheckBoxColorizing->OnClick = [this] { CheckBoxColorizingClick(); };
  connect(S.Color.BitBtnA, &QPushButton::clicked, this, [this] { BitBtnColorAClick(); });
  connect(S.Color.BitBtnB, &QPushButton::clicked, this, [this] { BitBtnColorBClick(); });
  connect(S.Color.BitBtnUp, &QPushButton::clicked, this, [this] { BitBtnColorUpClick(); });
  connect(S.Color.BitBtnDown, &QPushButton::clicked, this, [this] { BitBtnColorDownClick(); });
  connect(S.Color.BitBtnEdit, &QPushButton::clicked, this, [this] { BitBtnColorEditClick(); });
  connect(S.Color.BitBtnAdd, &QPushButton::clicked, this, [this] { BitBtnColorAddClick(); });
  connect(S.Color.BitBtnDel, &QPushButton::clicked, this, [this] { BitBtnColorDelClick(); });
}

// Makes the editor at its first use. The new pointer is not stored here, so the editor's
// constructor has to set QV_ColorDictEdit. PickColor passes the request on to the main window and
// answers false while no callback is set there.
TQV_ColorDictEdit& TQV_Main::ColorDictEditor() {
  if (QV_ColorDictEdit == nullptr) {
    auto* editor = new TQV_ColorDictEdit(this);
    editor->PickColor = [this](std::uint32_t& color) { return PickColor && PickColor(color); };
  }
  return *QV_ColorDictEdit;
}

// Appends to the list without emptying it, so a second call needs ColorDictionaries.Clear() first,
// as in BitBtnColorAddClick; otherwise each file would be listed twice.
void TQV_Main::LoadColorDictionaries() {
  const std::u16string folder = Folders.ColorDictFolder;
  if (!folder.empty()) {
    XELForceDirectories(XELWideString(folder));
    std::vector<std::u16string> names;
    std::error_code ec;
    // With the error code given, a folder that cannot be opened yields an empty loop instead of an
    // exception.
    for (const auto& e : std::filesystem::directory_iterator(win::Utf16ToUtf8(folder), ec)) {
      if (!e.is_regular_file(ec)) continue;
      const std::u16string name = win::Utf8ToUtf16(e.path().filename().string());
      // "Dark.CLR" passes, because the ending is compared in lower case; a file named just ".clr"
      // has no name before the ending and is left out.
      if (name.size() > 4 && QString::fromStdU16String(name.substr(name.size() - 4)).toLower() == u".clr")
        names.push_back(name);
    }
    // A directory is read in no fixed order; sorting makes the list the same on each run. The
    // comparison is by character code, so "B.clr" comes before "a.clr".
    std::sort(names.begin(), names.end());
    // The name is joined to the folder directly, so the folder text must end with a separator.
    for (const std::u16string& name : names) AddColorDictionary(XELWideString(folder + name));
  }
  // Comes after the appends, when the dictionaries named in the stored text are in the list.
  ColorDictionaries.SetOrderFromText(Options.GetColorDictionaries());
  // The layout's masks come from the dictionaries in use.
  if (Options.GetColorizing() != 0) Options.NotifyRelayout();
}

// The list takes the dictionary over before the file is read. A result of 0 from LoadFile keeps
// it, any other discards it again.
void TQV_Main::AddColorDictionary(const XELWideString& path) {
  auto dict = std::make_unique<XELColorizeDict>();
  dict->Name = XELExtractFileNameNoExt(path);
  dict->File = path;
  XELColorizeDict& added = ColorDictionaries.Append(std::move(dict));
  std::int32_t result = 1;
  try {
    result = added.LoadFile();
  } catch (const std::exception&) {
    // What was read before the failure stays.
    result = 0;
  }
  // The list is not told of this delete, so the dictionary's destructor has to unlink it.
  if (result != 0) delete &added;
}

// With `store`, the order in the list is written to the options first. In both cases the order is
// then read back from the options, so a change made in the list alone is lost when `store` is
// false.
void TQV_Main::ShowColorDictionaries(bool store) {
  if (store) {
    const XELWideString names = ColorDictionaries.GetOrderText();
    // A click that moved nothing does not store the same text again.
    if (!(names == Options.GetColorDictionaries())) Options.SetColorDictionaries(names);
  }
  ColorDictionaries.SetOrderFromText(Options.GetColorDictionaries());
  // Before the page exists, the order is still applied and only the controls are skipped.
  if (SpeechPages == nullptr) return;
  TQV_SpeechPages& S = *SpeechPages;
  if (S.CheckBoxColorizing->Checked() != (Options.GetColorizing() != 0)) {
    // Marks the change of the check box as the program's own. Counting up and down, rather than
    // setting 1 and 0, keeps the mark of a caller that has already raised it.
    ++Options.ControlsUpdating;
    S.CheckBoxColorizing->SetChecked(Options.GetColorizing() != 0);
    --Options.ControlsUpdating;
  }
  XELFillDictLists(
      S.Color, ColorDicts(ColorDictionaries), ColorAccess(),
      [](const XELColorizeDict& d) { return QString::fromStdU16String(std::u16string(d.Name.View())); },
      Lang(siLang1, "DictListA_Caption"), Lang(siLang1, "DictListB_Caption"), logicalDpiX());
}

// Copies the selection on the page into the Selected flags, which the XELDict functions read
// through ColorAccess. It must therefore run before them.
void TQV_Main::ReadColorDictSelection() {
  if (SpeechPages == nullptr) return;
  XELReadDictSelection(SpeechPages->Color, ColorDicts(ColorDictionaries), ColorAccess(),
                       [](XELColorizeDict& d, bool selected) { d.Selected = selected ? 1 : 0; });
}

// This and the next three handlers share one sequence: the selection into the flags, the change of
// Order, then ShowColorDictionaries(true) to store and show it.
void TQV_Main::BitBtnColorAClick() {
  ReadColorDictSelection();
  XELDictPutInUse(ColorDicts(ColorDictionaries), ColorAccess());
  ShowColorDictionaries(true);
}

void TQV_Main::BitBtnColorBClick() {
  ReadColorDictSelection();
  XELDictTakeOutOfUse(ColorDicts(ColorDictionaries), ColorAccess());
  ShowColorDictionaries(true);
}

void TQV_Main::BitBtnColorUpClick() {
  ReadColorDictSelection();
  XELDictMoveUp(ColorDicts(ColorDictionaries), ColorAccess());
  ShowColorDictionaries(true);
}

void TQV_Main::BitBtnColorDownClick() {
  ReadColorDictSelection();
  XELDictMoveDown(ColorDicts(ColorDictionaries), ColorAccess());
  ShowColorDictionaries(true);
}

void TQV_Main::BitBtnColorDelClick() {
  if (SpeechPages == nullptr) return;
  if (Options.GetConfirmations() != 0 && !SpeechPages->Confirm(Lang(siLang1, "Ask02"))) return;
  ReadColorDictSelection();
  for (XELColorizeDict* d = ColorDictionaries.first; d != nullptr;) {
    // Taken first, since `d` is gone after the delete.
    XELColorizeDict* next = d->next;
    // A selected dictionary that is in use is passed over; it has to be taken out of use before it
    // can be deleted.
    if (d->Selected != 0 && d->Order == -1) {
      // The file goes before the object, which holds its path.
      XELDeleteFile(d->File);
      delete d;
    }
    d = next;
  }
  ShowColorDictionaries(true);
}

void TQV_Main::BitBtnColorAddClick() {
  const std::u16string folder = Folders.ColorDictFolder;
  if (SpeechPages == nullptr || folder.empty() || !XELDirectoryExistsW(folder)) return;
  const QStringList files = SpeechPages->PickFiles(Lang(siLang1, "CopyColorTitle"), Lang(siLang1, "CopyColorFilter"));
  if (files.isEmpty()) return;
  for (const QString& file : files) XELImportDictionaryFile(file.toStdU16String(), folder, u".clr", false);
  // The whole folder is read again rather than just the new files, so the list is emptied first.
  // LoadColorDictionaries then restores the order from the options.
  ColorDictionaries.Clear();
  LoadColorDictionaries();
  ShowColorDictionaries(true);
}

void TQV_Main::BitBtnColorEditClick() {
  if (SpeechPages == nullptr) return;
  auto* dict = static_cast<XELColorizeDict*>(SpeechPages->Color.FocusedActive());
  if (dict == nullptr || dict->owner != &ColorDictionaries) return;
  TQV_ColorDictEdit& editor = ColorDictEditor();
  editor.Dictionary = dict;
  // The sample: the text on the screen from the top line on, word by word,
  // paragraphs on lines of their own, with the words' style bytes.
  const bool book = Options.GetBookMode() != 0;
  const bool proportional = (book ? Options.GetBookFontWidth() : Options.GetScrollFontWidth()) == 1;
  std::u16string sample;
  std::vector<std::uint8_t> styles;
  XELRenderLineObject* top = nullptr;
  // In book mode the top is the first line with a ScreenLine; in scroll mode it is the first whose
  // lower edge is below 0. With TextBottom 20, a line at Y -30 ends at -10 and is passed, while
  // one at -10 ends at 10 and counts, though partly hidden.
  for (XELRenderParagObject* p = Engine.Paragraphs.first; p != nullptr && top == nullptr; p = p->next)
    for (XELRenderLineObject* l = p->first; l != nullptr && top == nullptr; l = l->next)
      if (book ? l->ScreenLine != nullptr : l->Y + l->TextBottom > 0) top = l;
  // Blanks are counted here and written only when a word follows. A gap of 3 becomes three blanks
  // with a fixed font and one with a proportional font; a gap of 0 still gives one, unless the
  // word is joined to the last.
  std::int32_t gap = 0;
  for (XELRenderLineObject* l = top; l != nullptr; l = l->Next()) {
    for (XELRenderWordObject* w = l->first; w != nullptr; w = w->next) {
      if (w->SpaceCount != 0) {
        gap += std::max(0, w->SpaceCount);
        continue;
      }
      if (w->Text.IsEmpty()) continue;
      if (w->prev == nullptr && l->prev == nullptr && !sample.empty()) {
        sample += u"\r\n";
        // `styles` holds one byte for each character of `sample`, so line breaks and blanks get
        // zero bytes too.
        styles.insert(styles.end(), 2, 0);
        gap = 0;
      } else if (!sample.empty() && !w->Joined) {
        const std::int32_t spaces = proportional ? 1 : std::max(1, gap);
        sample.append(static_cast<std::size_t>(spaces), u' ');
        styles.insert(styles.end(), static_cast<std::size_t>(spaces), 0);
      }
      gap = 0;
      sample += w->Text.View();
      // A word of 5 characters with 3 style bytes gets two zeros, which keeps both lengths equal.
      for (std::int32_t i = 0; i < w->Text.Length(); ++i)
        styles.push_back(static_cast<std::size_t>(i) < w->Styles.size() ? w->Styles[static_cast<std::size_t>(i)] : 0);
    }
    // Tested after a whole line, so the sample ends with a complete line and may run somewhat past
    // the limit.
    if (sample.size() > 16384) break;
  }
  if (sample.empty()) {
    editor.SampleText = XELWideString(kAlphabetSample);
    // The editor is used again and may still hold the styles of an earlier sample.
    editor.SampleStyles.clear();
  } else {
    editor.SampleText = XELWideString(sample);
    editor.SampleStyles = std::move(styles);
  }
  // The view's font and colours.
  const bool fixed = Options.GetScrollFontWidth() != 1;
  const std::uint32_t back = static_cast<std::uint32_t>(fixed ? Options.GetFixBackColor() : Options.GetPropBackColor());
  if (book) {
    editor.FontName = QString::fromStdString(Options.GetBookFontName());
    editor.FontSize = Options.GetBookFontSize();
    editor.TextColor = static_cast<std::uint32_t>(Options.GetBookFontColor());
    editor.SelectColor = static_cast<std::uint32_t>(Options.GetBookBackColorSelected());
  } else {
    editor.FontName = QString::fromStdString(fixed ? Options.GetFixFontName() : Options.GetPropFontName());
    editor.FontSize = fixed ? Options.GetFixFontSize() : Options.GetPropFontSize();
    editor.TextColor = static_cast<std::uint32_t>(fixed ? Options.GetFixFontColor() : Options.GetPropFontColor());
    editor.SelectColor =
        static_cast<std::uint32_t>(fixed ? Options.GetFixBackColorSelected() : Options.GetPropBackColorSelected());
  }
  editor.BackColor = back;
  editor.ShowModal();
  // Runs whatever the editor's result was.
  ApplyDisplaySettings(true);
  InvalidateView();
}

void TQV_Main::CheckBoxColorizingClick() {
  XELGuardedStore(Options, [&] { Options.SetColorizing(SpeechPages->CheckBoxColorizing->Checked() ? 1 : 0); });
}
