/*
 * Edits the picture list of the open book in place, one picture in view at a time. The zero-based
 * number in EditNum is the shared state: the arrows, adding and deleting all write it, and
 * ShowCurrentImage reads it back to fill the fields and the picture area. ShowModal first fills in
 * whatever the caller left unset, then resets the change flag on showing. Adding or deleting only
 * changes the list in memory and sets Modified; FormCloseQuery then has SaveImages write the book.
 */
#include "TQV_PicturesEdit.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "XEL_Import.h"
#include "XEL_Library.h"
#include "XEL_PictureEdit.h"
#include "XEL_ReaderBook.h"
#include "platform/vcl/vcl_widget_texts.h"
#include "reader/windows/TQV_Main.h"
#include "reader/windows/TQV_Progress.h"
#include "vcl_graphics.h"

TQV_ImagesEdit* QV_ImagesEdit = nullptr;

namespace {

QLineEdit* ReadOnlyEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setReadOnly(true);
  return edit;
}

}  // namespace

TQV_ImagesEdit::TQV_ImagesEdit(QWidget* parent) : vcl::TForm(parent) {
  QV_ImagesEdit = this;
  siLang1.SetText("TextCaption", 1, u"Edit Book Images");
  siLang1.SetText("ImageTitle", 1, u"Import Images");
  // Names and patterns alternate, separated by bars; ButtonAddClick converts the whole string to
  // Qt's form before it opens the dialog.
  siLang1.SetText("ImageFilter", 1,
                  u"Any images|*.jpg;*.jpeg;*.bmp;*.gif;*.png|JPEG|*.jpg;*.jpeg|BMP|*.bmp|GIF|*.gif|PNG|*.png");
  siLang1.SetText("Updating", 1, u"Updating");
  SetCaption(Text("TextCaption"));
  siLang1.OnLanguageChanged = [this] { SetCaption(Text("TextCaption")); };

  resize(640, 460);
  setMinimumSize(640, 200);
  auto* client = new QWidget(this);
  setCentralWidget(client);
  auto* column = new QVBoxLayout(client);
  auto* fields = new QGridLayout;
  column->addLayout(fields);

  EditNum = new QLineEdit(QStringLiteral("0"), client);
  SpeedButtonDec = new QToolButton(client);
  SpeedButtonDec->setArrowType(Qt::LeftArrow);
  SpeedButtonInc = new QToolButton(client);
  SpeedButtonInc->setArrowType(Qt::RightArrow);
  auto* number = new QHBoxLayout;
  number->addWidget(EditNum);
  number->addWidget(SpeedButtonDec);
  number->addWidget(SpeedButtonInc);
  EditTotal = ReadOnlyEdit(client);
  TntEditFileName = ReadOnlyEdit(client);
  EditFormat = ReadOnlyEdit(client);
  EditWidth = ReadOnlyEdit(client);
  EditHeight = ReadOnlyEdit(client);
  fields->addWidget(vcl::Named(new QLabel(QStringLiteral("Image:"), client), "Label1"), 0, 0);
  fields->addLayout(number, 0, 1);
  fields->addWidget(vcl::Named(new QLabel(QStringLiteral("Total images:"), client), "Label2"), 0, 2);
  fields->addWidget(EditTotal, 0, 3);
  fields->addWidget(vcl::Named(new QLabel(QStringLiteral("Filename:"), client), "Label3"), 1, 0);
  fields->addWidget(TntEditFileName, 1, 1, 1, 3);
  fields->addWidget(vcl::Named(new QLabel(QStringLiteral("Format:"), client), "Label4"), 2, 0);
  fields->addWidget(EditFormat, 2, 1);
  fields->addWidget(vcl::Named(new QLabel(QStringLiteral("Width:"), client), "Label5"), 2, 2);
  fields->addWidget(EditWidth, 2, 3);
  fields->addWidget(vcl::Named(new QLabel(QStringLiteral("Height:"), client), "Label6"), 3, 2);
  fields->addWidget(EditHeight, 3, 3);

  ScrollBox1 = new QScrollArea(client);
  // Made without a parent because setWidget hands the label to the scroll area. The area does not
  // resize its widget by default, so the label keeps the size ShowCurrentImage gives it and larger
  // pictures scroll.
  Image1 = new QLabel;
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ScrollBox1->setWidget(Image1);
  column->addWidget(ScrollBox1, 1);

  auto* buttons = new QHBoxLayout;
  ButtonAdd = vcl::Named(new QPushButton(QStringLiteral("Add Images"), client), "ButtonAdd");
  ButtonDel = vcl::Named(new QPushButton(QStringLiteral("Delete Last Image"), client), "ButtonDel");
  ButtonClose = vcl::Named(new QPushButton(QStringLiteral("Close"), client), "ButtonClose");
  buttons->addWidget(ButtonAdd);
  buttons->addWidget(ButtonDel);
  buttons->addStretch(1);
  buttons->addWidget(ButtonClose);
  column->addLayout(buttons);

  vcl::LocaliseWidgetTexts(this, siLang1);

  connect(SpeedButtonDec, &QToolButton::clicked, this, [this] { SpeedButtonDecClick(); });
  connect(SpeedButtonInc, &QToolButton::clicked, this, [this] { SpeedButtonIncClick(); });
  // Connected only after every widget exists, because the handler ends in ShowCurrentImage, which
  // touches all the fields and Image1.
  connect(EditNum, &QLineEdit::textChanged, this, [this] { EditNumChange(); });
  connect(ButtonAdd, &QPushButton::clicked, this, [this] { ButtonAddClick(); });
  connect(ButtonDel, &QPushButton::clicked, this, [this] { ButtonDelClick(); });
  // Close answers mrCancel, yet this discards nothing: FormCloseQuery saves whatever the result
  // is.
  connect(ButtonClose, &QPushButton::clicked, this, [this] { ModalResult = mrCancel; });
}

TQV_ImagesEdit::~TQV_ImagesEdit() {
  if (QV_ImagesEdit == this) QV_ImagesEdit = nullptr;
}

QString TQV_ImagesEdit::Text(const char* key) const {
  return QString::fromStdU16String(siLang1.GetText(key));
}

// Fills only the members that are still null, so a book, options or drawing function set by the
// caller beforehand are kept.
void TQV_ImagesEdit::TakeMainWindowSetup() {
  if (QV_Main == nullptr) return;
  if (Book == nullptr) Book = &QV_Main->OpenBook;
  if (LibraryOptions == nullptr && QV_Main->Library != nullptr) LibraryOptions = &QV_Main->Library->options;
  // The main window is looked up again at each call rather than captured, so the function does
  // nothing once QV_Main is null.
  if (!LoadImage)
    LoadImage = [](vcl::TBitmap& bitmap, std::int32_t height, std::int32_t width, std::int32_t n) {
      if (QV_Main != nullptr) QV_Main->LoadBookImage(QV_Main->Engine, bitmap, height, width, n);
    };
}

std::int32_t TQV_ImagesEdit::Count() const {
  return Book != nullptr ? Book->pictures.count : 0;
}

// Blank, non-numeric or overflowing text gives -1, but a typed "-5" comes back as -5, so callers
// must check the range and not just compare with -1.
std::int32_t TQV_ImagesEdit::Number() const {
  bool ok = false;
  const std::int32_t n = EditNum->text().trimmed().toInt(&ok);
  return ok ? n : -1;
}

// The setup has to come first, since FormShowHandler already counts the pictures of Book.
std::int32_t TQV_ImagesEdit::ShowModal() {
  TakeMainWindowSetup();
  return XELShowDialogModal(
      *this, ModalResult, [this] { FormShowHandler(); }, [this] { FormCloseQuery(); });
}

// EditNum keeps its number from the previous showing; if the book now has fewer pictures,
// ShowCurrentImage shows empty fields.
void TQV_ImagesEdit::FormShowHandler() {
  Modified = false;
  EditTotal->setText(QString::number(Count()));
  ShowCurrentImage();
}

// A missing book or a number outside 0 to Count() - 1 clears every field and shrinks the label to
// nothing, so no data of an earlier picture stays in view. An empty book takes this path for any
// number.
void TQV_ImagesEdit::ShowCurrentImage() {
  const std::int32_t n = Number();
  if (Book == nullptr || n < 0 || n >= Count()) {
    EditFormat->clear();
    EditWidth->clear();
    EditHeight->clear();
    TntEditFileName->clear();
    Image1->setPixmap(QPixmap());
    Image1->resize(0, 0);
    return;
  }
  XELImageListObject& entry = *Book->pictures.BuildIndex()[static_cast<std::size_t>(n)];
  // The bitmap gets the picture's full size before LoadImage draws into it. Note that LoadImage
  // takes the height before the width, the reverse of the bitmap's constructor.
  vcl::TBitmap bitmap(entry.width, entry.height);
  if (LoadImage) LoadImage(bitmap, entry.height, entry.width, n);
  Image1->setPixmap(QPixmap::fromImage(bitmap.Image()));
  Image1->resize(entry.width, entry.height);
  EditFormat->setText(QString::fromStdString(XELImport::PictureKindName(entry.kind)));
  EditWidth->setText(QString::number(entry.width));
  EditHeight->setText(QString::number(entry.height));
  TntEditFileName->setText(QString::fromStdU16String(std::u16string(entry.name.View())));
}

void TQV_ImagesEdit::SpeedButtonDecClick() {
  const std::int32_t n = Number();
  if (n >= 1) EditNum->setText(QString::number(n - 1));
  // Needed when the number did not change, for example at 0: setText emits textChanged only for a
  // different text.
  ShowCurrentImage();
}

void TQV_ImagesEdit::SpeedButtonIncClick() {
  const std::int32_t n = Number();
  // Unreadable text counts as -1, so the right arrow leads from there to picture 0 if there is
  // one. With 3 pictures it stops at 2, because 3 < 3 fails.
  if (n + 1 < Count()) EditNum->setText(QString::number(n + 1));
  ShowCurrentImage();
}

void TQV_ImagesEdit::EditNumChange() {
  ShowCurrentImage();
}

void TQV_ImagesEdit::ButtonAddClick() {
  if (Book == nullptr) return;
  std::vector<XELWideString> files;
  const QString title = Text("ImageTitle");
  const QString filter = vcl::FileDialogFilter(QString::fromStdU16String(siLang1.GetText("ImageFilter")));
  for (const QString& f : QFileDialog::getOpenFileNames(this, title, QString(), filter))
    files.emplace_back(f.toStdU16String());
  XELPictureLimits limits;
  if (LibraryOptions != nullptr) limits = XELPictureLimitsOf(*LibraryOptions);
  // Only a file that was really added sets Modified; if none is, closing does not rewrite the
  // book.
  for (const XELWideString& file : files)
    if (XELAddPictureFile(Book->pictures, file, limits)) Modified = true;
  // Also after a cancelled dialog: the view moves to the last picture.
  Book->pictures.BuildIndex();
  EditTotal->setText(QString::number(Count()));
  if (Count() > 0) EditNum->setText(QString::number(Count() - 1));
  // The first picture added to an empty book leaves the number at "0", so textChanged stays silent
  // and only this call brings the picture into view.
  ShowCurrentImage();
}

void TQV_ImagesEdit::ButtonDelClick() {
  if (Book == nullptr || !XELDeleteLastPicture(Book->pictures)) return;
  Modified = true;
  Book->pictures.BuildIndex();
  EditTotal->setText(QString::number(Count()));
  if (Count() > 0) EditNum->setText(QString::number(Count() - 1));
  // After the only picture is deleted the number stays "0"; this call then finds 0 >= Count() and
  // clears the view.
  ShowCurrentImage();
}

bool TQV_ImagesEdit::FormCloseQuery() {
  // Changes are never discarded: closing saves them.
  if (Modified) SaveImages();
  // Cleared so that a second call does not write the book again.
  Modified = false;
  // A window closed without an answer must not report mrNone, so it counts as cancelled.
  if (ModalResult == mrNone) ModalResult = mrCancel;
  return true;
}

bool TQV_ImagesEdit::SaveImages() {
  if (Book == nullptr) return false;
  const std::int32_t count = Count();
  // The progress range is twice the number of pictures, 24 for 12 of them, and the steps reported
  // by XELSavePictures are used as positions unchanged.
  XELProgress progress(this, 2 * count, Text("Updating"));
  const std::int32_t level =
      LibraryOptions != nullptr ? LibraryOptions->GetInt(XELLibrary::kOptionCompression, 1) : std::int32_t{1};
  // A level outside 0 to 9 falls back to 1. The check comes before the narrowing cast, which would
  // otherwise turn 256 into 0.
  return XELSavePictures(*Book, static_cast<std::uint8_t>(level >= 0 && level <= 9 ? level : 1),
                         [&progress](std::int32_t step) { progress.SetPosition(step); });
}
