/*
 * Shows a modal dialog in which the user picks one of the AVI codecs of an XELAVI list and edits
 * quality, data rate, key frames and frame rate. Each showing refills the list from Codecs and
 * marks the codec selected there. Both this filling and a later change of row end in SelectCodec,
 * the one place that sets Selected and brings the information fields and enabled states in line
 * with it. The quality slider and its edit follow each other under the shared Updating flag. OK
 * and Cancel set ModalResult and nothing else, so the choice is left in Selected and the numbers
 * in the edits.
 */
#include "TQV_Video_Codec.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "TQV_Video.h"
#include "XEL_AVI.h"
#include "XEL_StartUp.h"
#include "import/windows/TQV_Password.h"
#include "platform/vcl/vcl_widget_texts.h"

TQV_Video_Codec* QV_Video_Codec = nullptr;

namespace {

// Apart from TextCaption, each key is also the object name of the control that shows the text,
// which is how LocaliseWidgetTexts finds the controls. A key and its control's name have to change
// together.
const XELLocalisedText kTexts[] = {
    {"TextCaption", {u"Select Video Compression", nullptr, nullptr, nullptr, nullptr}},
    {"GroupBox1", {u"Video codec information", nullptr, nullptr, nullptr, nullptr}},
    {"LabelCode", {u"FOURCC code", nullptr, nullptr, nullptr, nullptr}},
    {"LabelDescr", {u"Codec name", nullptr, nullptr, nullptr, nullptr}},
    {"LabelDriver", {u"Driver", nullptr, nullptr, nullptr, nullptr}},
    {"LabelQuality", {u"Quality", nullptr, nullptr, nullptr, nullptr}},
    {"CheckBoxDataRate", {u"Use target data rate of", nullptr, nullptr, nullptr, nullptr}},
    {"LabelDataRate", {u"kilobytes/second", nullptr, nullptr, nullptr, nullptr}},
    {"CheckBoxKeyFrame", {u"Force keyframes every", nullptr, nullptr, nullptr, nullptr}},
    {"LabelKeyFrame", {u"frames", nullptr, nullptr, nullptr, nullptr}},
    {"LabelFrameRate", {u"Frame Rate", nullptr, nullptr, nullptr, nullptr}},
    {"LabelFrameRate2", {u"frames/second", nullptr, nullptr, nullptr, nullptr}},
    {"LabelTimeScale", {u"Scale Time", nullptr, nullptr, nullptr, nullptr}},
    {"BitBtnAbout", {u"About", nullptr, nullptr, nullptr, nullptr}},
    {"BitBtnConfig", {u"Config", nullptr, nullptr, nullptr, nullptr}},
    {"BitBtnCancel", {u"Cancel", nullptr, nullptr, nullptr, nullptr}},
    {"BitBtnOK", {u"OK", nullptr, nullptr, nullptr, nullptr}},
};

QString Q(const std::u16string& s) {
  return QString::fromStdU16String(s);
}

}  // namespace

// Builds the whole dialog in code and registers it in QV_Video_Codec, which Instance relies on. No
// codec is known yet; the list and the fields are filled at each showing.
TQV_Video_Codec::TQV_Video_Codec(QWidget* parent) : vcl::TForm(parent) {
  QV_Video_Codec = this;
  XELSetLocalisedTexts(siLang1, kTexts, std::size(kTexts));
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setObjectName(QStringLiteral("QV_Video_Codec"));
  auto* client = new QWidget(this);
  setCentralWidget(client);
  client->setMinimumSize(571, 394);
  auto* column = new QVBoxLayout(client);

  TntListBox1 = new QListWidget(client);
  TntListBox1->setObjectName(QStringLiteral("TntListBox1"));
  TntListBox1->setFixedHeight(137);
  column->addWidget(TntListBox1);

  auto* info = vcl::Named(new QGroupBox(Text("GroupBox1"), client), "GroupBox1");
  auto* infoGrid = new QGridLayout(info);
  // edit is a reference to the member pointer, so the call both creates the field and stores it in
  // the member. The fields are read-only because they just report what the codec says about
  // itself.
  auto addInfo = [&](int row, const char* key, QLineEdit*& edit) {
    edit = new QLineEdit(info);
    edit->setReadOnly(true);
    infoGrid->addWidget(vcl::Named(new QLabel(Text(key), info), key), row, 0);
    infoGrid->addWidget(edit, row, 1);
  };
  addInfo(0, "LabelCode", EditCode);
  addInfo(1, "LabelDescr", TntEditDescr);
  addInfo(2, "LabelDriver", TntEditDriver);
  EditCode->setObjectName(QStringLiteral("EditCode"));
  column->addWidget(info);

  auto* settings = new QGridLayout;
  auto* labelQuality = vcl::Named(new QLabel(Text("LabelQuality"), client), "LabelQuality");
  TrackBarQuality = new QSlider(Qt::Horizontal, client);
  // EditQualityChange accepts the same 0 to 100; a changed range has to be changed there as well.
  TrackBarQuality->setRange(0, 100);
  TrackBarQuality->setPageStep(1);
  TrackBarQuality->setTickPosition(QSlider::TicksBothSides);
  TrackBarQuality->setTickInterval(10);
  TrackBarQuality->setValue(50);
  EditQuality = new QLineEdit(QStringLiteral("50"), client);
  settings->addWidget(labelQuality, 0, 0);
  settings->addWidget(TrackBarQuality, 0, 1, 1, 2);
  settings->addWidget(EditQuality, 0, 3);
  CheckBoxDataRate = vcl::Named(new QCheckBox(Text("CheckBoxDataRate"), client), "CheckBoxDataRate");
  EditDataRate = new QLineEdit(client);
  auto* labelDataRate = vcl::Named(new QLabel(Text("LabelDataRate"), client), "LabelDataRate");
  settings->addWidget(CheckBoxDataRate, 1, 0, 1, 2);
  settings->addWidget(EditDataRate, 1, 2);
  settings->addWidget(labelDataRate, 1, 3);
  CheckBoxKeyFrame = vcl::Named(new QCheckBox(Text("CheckBoxKeyFrame"), client), "CheckBoxKeyFrame");
  EditKeyFrame = new QLineEdit(client);
  auto* labelKeyFrame = vcl::Named(new QLabel(Text("LabelKeyFrame"), client), "LabelKeyFrame");
  settings->addWidget(CheckBoxKeyFrame, 2, 0, 1, 2);
  settings->addWidget(EditKeyFrame, 2, 2);
  settings->addWidget(labelKeyFrame, 2, 3);
  EditFrameRate = new QLineEdit(QStringLiteral("25"), client);
  EditTimeScale = new QLineEdit(QStringLiteral("1"), client);
  settings->addWidget(vcl::Named(new QLabel(Text("LabelFrameRate"), client), "LabelFrameRate"), 3, 0);
  settings->addWidget(EditFrameRate, 3, 2);
  settings->addWidget(vcl::Named(new QLabel(Text("LabelFrameRate2"), client), "LabelFrameRate2"), 3, 3);
  settings->addWidget(vcl::Named(new QLabel(Text("LabelTimeScale"), client), "LabelTimeScale"), 4, 0);
  settings->addWidget(EditTimeScale, 4, 2);
  column->addLayout(settings);
  // SelectCodec enables or disables these together, depending on whether the codec supports
  // quality. Frame rate and time scale are left out on purpose of that list and stay editable for
  // every codec.
  CompressionControls = {labelQuality,  TrackBarQuality,  EditQuality,  CheckBoxDataRate, EditDataRate,
                         labelDataRate, CheckBoxKeyFrame, EditKeyFrame, labelKeyFrame};

  auto* buttons = new QHBoxLayout;
  BitBtnAbout = vcl::Named(new QPushButton(Text("BitBtnAbout"), client), "BitBtnAbout");
  BitBtnConfig = vcl::Named(new QPushButton(Text("BitBtnConfig"), client), "BitBtnConfig");
  BitBtnCancel = vcl::Named(new QPushButton(Text("BitBtnCancel"), client), "BitBtnCancel");
  BitBtnOK = vcl::Named(new QPushButton(Text("BitBtnOK"), client), "BitBtnOK");
  BitBtnOK->setObjectName(QStringLiteral("BitBtnOK"));
  // About and Config stay disabled until SelectCodec finds a codec that offers them.
  BitBtnAbout->setEnabled(false);
  BitBtnConfig->setEnabled(false);
  buttons->addWidget(BitBtnAbout);
  buttons->addWidget(BitBtnConfig);
  buttons->addStretch(1);
  buttons->addWidget(BitBtnOK);
  buttons->addWidget(BitBtnCancel);
  column->addLayout(buttons);
  // The window title belongs to no child control, so it is set here and again by the callback on a
  // language change.
  SetCaption(Text("TextCaption"));
  // Every captioned control is named by its text's key: all follow a language change.
  siLang1.OnLanguageChanged = [this] { SetCaption(Text("TextCaption")); };
  vcl::LocaliseWidgetTexts(this, siLang1);

  // The signals are connected last, so the starting values set above, such as 50 for the quality,
  // run no handler.
  connect(TntListBox1, &QListWidget::currentRowChanged, this, [this] { TntListBox1Click(); });
  connect(BitBtnAbout, &QPushButton::clicked, this, [this] { BitBtnAboutClick(); });
  connect(BitBtnConfig, &QPushButton::clicked, this, [this] { BitBtnConfigClick(); });
  connect(BitBtnOK, &QPushButton::clicked, this, [this] { ModalResult = mrOk; });
  connect(BitBtnCancel, &QPushButton::clicked, this, [this] { ModalResult = mrCancel; });
  connect(TrackBarQuality, &QSlider::valueChanged, this, [this] { TrackBarQualityChange(); });
  connect(EditQuality, &QLineEdit::textChanged, this, [this] { EditQualityChange(); });
}

TQV_Video_Codec::~TQV_Video_Codec() {
  // Cleared only if it still points to this dialog, so that a newer one stays registered.
  if (QV_Video_Codec == this) QV_Video_Codec = nullptr;
}

TQV_Video_Codec& TQV_Video_Codec::Instance() {
  if (QV_Video_Codec == nullptr) new TQV_Video_Codec(nullptr);
  return *QV_Video_Codec;
}

QString TQV_Video_Codec::Text(const char* key) const {
  return XELLocalisedString(siLang1, key);
}

std::int32_t TQV_Video_Codec::ShowModal() {
  // Instance reuses one dialog, so without this reset a new showing would begin with the mrOk or
  // mrCancel of the one before.
  ModalResult = mrNone;
  return XELShowCentredModal(*this, ModalResult, [this] { FormShowHandler(); });
}

void TQV_Video_Codec::keyPressEvent(QKeyEvent* event) {
  // Escape gives the same result as the Cancel button; other keys go on to the base form.
  if (event->key() == Qt::Key_Escape) {
    ModalResult = mrCancel;
    event->accept();
    return;
  }
  vcl::TForm::keyPressEvent(event);
}

// A list set in Codecs beforehand is kept; otherwise the settings window's own list is taken. With
// neither, the list box stays empty and SelectCodec(-1) disables OK.
void TQV_Video_Codec::FormShowHandler() {
  if (Codecs == nullptr && QV_Video != nullptr) Codecs = &QV_Video->Codecs;
  // Clearing the list and setting the row would emit currentRowChanged and run SelectCodec on
  // half-filled contents. With the signals blocked, it is called once by hand below.
  const QSignalBlocker block(TntListBox1);
  TntListBox1->clear();
  int chosen = -1;
  if (Codecs != nullptr) {
    // Rows must stay in the order of the codec list, because a row number is passed to At as the
    // codec's index.
    for (XELAVICodec* c = Codecs->First(); c != nullptr; c = c->Next) TntListBox1->addItem(Q(c->Description));
    chosen = Codecs->IndexOf(Codecs->Selected());
  }
  TntListBox1->setCurrentRow(chosen);
  SelectCodec(chosen);
  // Put off to the next pass of the event loop, so that the show handler has returned before
  // positions are read. Having this as context drops the call if the dialog is destroyed first.
  QTimer::singleShot(0, this, [this] { TraceGeometry(); });
}

void TQV_Video_Codec::TraceGeometry() {
  // The call comes delayed, and the dialog may have been closed in the meantime.
  if (!isVisible()) return;
  const auto trace = [](const std::string& name, const QWidget* w, QRect r) {
    const QPoint at = w->mapToGlobal(r.topLeft());
    XELStartTrace("video-codec " + name + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " " +
                  std::to_string(r.width()) + " " + std::to_string(r.height()));
  };
  for (int i = 0; i < TntListBox1->count(); ++i)
    trace("row" + std::to_string(i), TntListBox1->viewport(), TntListBox1->visualItemRect(TntListBox1->item(i)));
  trace("code", EditCode, EditCode->rect());
  trace("ok", BitBtnOK, BitBtnOK->rect());
}

void TQV_Video_Codec::TntListBox1Click() {
  SelectCodec(TntListBox1->currentRow());
}

void TQV_Video_Codec::BitBtnAboutClick() {
  if (Selected != nullptr) Selected->About();
}

void TQV_Video_Codec::BitBtnConfigClick() {
  if (Selected != nullptr) Selected->Configure();
}

void TQV_Video_Codec::TrackBarQualityChange() {
  // Setting one control emits the other's change signal. The flag ends that echo, which would
  // otherwise rewrite the edit while the user types: "07" moves the slider to 7, and the echo
  // would turn the text into "7".
  if (Updating) return;
  Updating = true;
  EditQuality->setText(QString::number(TrackBarQuality->value()));
  Updating = false;
}

void TQV_Video_Codec::EditQualityChange() {
  if (Updating) return;
  Updating = true;
  bool ok = false;
  int value = EditQuality->text().trimmed().toInt(&ok);
  // A failed toInt returns 0, which is a valid quality; -1 makes sure that "abc" or an empty edit
  // does not pull the slider to 0. A number out of range, such as 150, also leaves the slider
  // where it was, while the edit keeps the typed text.
  if (!ok) value = -1;
  if (value >= 0 && value <= 100) TrackBarQuality->setValue(value);
  Updating = false;
}

// The index is -1 when no row is chosen, and that value goes to At as it is, so At has to answer
// it with null. Every line below tests any before touching Selected, which empties the fields and
// disables the buttons in that case.
void TQV_Video_Codec::SelectCodec(int index) {
  Selected = Codecs != nullptr ? Codecs->At(index) : nullptr;
  const bool any = Selected != nullptr;
  BitBtnOK->setEnabled(any);
  BitBtnAbout->setEnabled(any && Selected->HasAbout());
  BitBtnConfig->setEnabled(any && Selected->HasConfigure());
  // The code is converted byte by byte as Latin-1 with its length given, so each byte becomes
  // exactly one character.
  EditCode->setText(
      any ? QString::fromLatin1(Selected->FourCCText.data(), static_cast<qsizetype>(Selected->FourCCText.size()))
          : QString());
  TntEditDescr->setText(any ? Q(Selected->Name) : QString());
  TntEditDriver->setText(any ? Q(Selected->Driver) : QString());
  for (QWidget* w : CompressionControls) w->setEnabled(any && Selected->SupportsQuality);
}
