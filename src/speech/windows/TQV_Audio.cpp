/*
 * Lets the user set up the export of a book to WAV or MP3 files and keeps an audio job in step
 * with the controls. Choosing a voice resolves it to a driver entry and its codec item, which
 * fills the frequency, channel and bitrate lists; nearly every change ends in ApplyJob, which
 * writes the job and decides whether Export is enabled. The output format of a SAPI4 voice is
 * learned by a probe: a worker thread speaks into a temporary WAV file, and a timer collects the
 * replies and reads its header. The worker lives from the showing of the window to its closing.
 */
#include "TQV_Audio.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <thread>

#include "TQV_AudioDo.h"
#include "TQV_Main.h"
#include "XELWav.h"
#include "XEL_AudioOutput.h"
#include "XEL_ExportWriters.h"
#include "XEL_FilesSystem.h"
#include "XEL_Library.h"
#include "XEL_Options.h"
#include "XEL_StartUp.h"
#include "import/windows/TQV_Password.h"
#include "library_ui/windows/XEL_MainLibraryOptions.h"
#include "platform/vcl/vcl_widget_texts.h"
#include "platform/win/win_text.h"

// The one window of this kind: the constructor stores it here and the destructor clears it.
TQV_Audio* QV_Audio = nullptr;

namespace {

// The order counts as well as the values: ApplyJob computes the SAPI5 format number from the index
// in this table.
constexpr std::int32_t kFrequencies[9] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
// Each value equals its index, and kChannelKeys holds the text key at the same index, so a mode
// can be used directly to look up its name.
constexpr std::int32_t kChannelModes[4] = {0, 1, 2, 3};
const char* const kChannelKeys[4] = {"Stereo", "JointStereo", "DualChannel", "Mono"};
// Both bitrate tables hold 14 entries, the count that UpdateBitrate passes and ApplyJob checks
// against. The default of 64 is in both, at index 4 here and at index 7 in the MPEG-2 table.
constexpr std::int32_t kMpeg1Bitrates[14] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr std::int32_t kMpeg2Bitrates[14] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

const XELLocalisedText kTexts[] = {
    {"TextCaption", {u"Export the Books to WAV/MP3 Files", nullptr, nullptr, nullptr, nullptr}},
    {"LabelPath", {u"Export Directory", nullptr, nullptr, nullptr, nullptr}},
    {"ButtonBrowse", {u"Browse", nullptr, nullptr, nullptr, nullptr}},
    {"GroupBoxSpeech", {u"Speech Module", nullptr, nullptr, nullptr, nullptr}},
    {"LabelInterface", {u"Interface", nullptr, nullptr, nullptr, nullptr}},
    {"LabelEngine", {u"Engine / Voice", nullptr, nullptr, nullptr, nullptr}},
    {"LabelVoice", {u"Voice", nullptr, nullptr, nullptr, nullptr}},
    {"LabelLanguage", {u"Language", nullptr, nullptr, nullptr, nullptr}},
    {"LabelGender", {u"Gender", nullptr, nullptr, nullptr, nullptr}},
    {"LabelFormat", {u"Audio File Format", nullptr, nullptr, nullptr, nullptr}},
    {"LabelFrequency", {u"Frequency", nullptr, nullptr, nullptr, nullptr}},
    {"LabelChannels", {u"Channels", nullptr, nullptr, nullptr, nullptr}},
    {"LabelBitrate", {u"Bitrate", nullptr, nullptr, nullptr, nullptr}},
    {"LabelMulti", {u"Write to File Speed", nullptr, nullptr, nullptr, nullptr}},
    {"GroupBoxEngine", {u"Voice Engine Options", nullptr, nullptr, nullptr, nullptr}},
    {"CaptionVolume", {u"Volume:", nullptr, nullptr, nullptr, nullptr}},
    {"CaptionSpeed", {u"Speed:", nullptr, nullptr, nullptr, nullptr}},
    {"CaptionPitch", {u"Pitch:", nullptr, nullptr, nullptr, nullptr}},
    {"ButtonSpeechDefault", {u"Default", nullptr, nullptr, nullptr, nullptr}},
    {"GroupBoxSplit", {u"Audio File Splitting", nullptr, nullptr, nullptr, nullptr}},
    {"NoSplit", {u"Do not split", nullptr, nullptr, nullptr, nullptr}},
    {"SplitB", {u"Paragraph split", nullptr, nullptr, nullptr, nullptr}},
    {"SplitC", {u"Hard split", nullptr, nullptr, nullptr, nullptr}},
    {"SplitD", {u"Chapter split", nullptr, nullptr, nullptr, nullptr}},
    {"Sec", {u"sec", nullptr, nullptr, nullptr, nullptr}},
    {"HintMin", {u"Minimum duration", nullptr, nullptr, nullptr, nullptr}},
    {"HintMax", {u"Maximum duration", nullptr, nullptr, nullptr, nullptr}},
    {"CheckBoxDict", {u"Use selected dictionaries", nullptr, nullptr, nullptr, nullptr}},
    {"CheckBoxTurnOff", {u"Turn off computer", nullptr, nullptr, nullptr, nullptr}},
    {"RadioGroupAsyncMode", {u"Speech Module Mode", nullptr, nullptr, nullptr, nullptr}},
    {"Synchronous", {u"Synchronous", nullptr, nullptr, nullptr, nullptr}},
    {"Asynchronous", {u"Asynchronous", nullptr, nullptr, nullptr, nullptr}},
    {"ButtonExport", {u"Start Export", nullptr, nullptr, nullptr, nullptr}},
    {"ButtonCancel", {u"Cancel", nullptr, nullptr, nullptr, nullptr}},
    {"Stereo", {u"Stereo", nullptr, nullptr, nullptr, nullptr}},
    {"JointStereo", {u"Joint Stereo", nullptr, nullptr, nullptr, nullptr}},
    {"DualChannel", {u"Dual Channel", nullptr, nullptr, nullptr, nullptr}},
    {"Mono", {u"Mono", nullptr, nullptr, nullptr, nullptr}},
    {"TextSelectDir", {u"Select the destination directory", nullptr, nullptr, nullptr, nullptr}},
    {"ThreadWarning",
     {u"Using multiple threads can greatly decrease time need for making of the MP3 books.However, using more than "
      u"one thread can be potentially dangerous.Some engines allow using many threads almost without restrictions "
      u"(most SAPI5 engines).Some engines allow using not more than 2-4 threads (most SAPI4 engines).Some engines "
      u"allow using only single thread (some old engines, like Digalo).Use multiple thread mode on you own risk. "
      u"Refer to manual for additional information.",
      nullptr, nullptr, nullptr, nullptr}},
};

QString Q(const XELWideString& s) {
  return QString::fromStdU16String(std::u16string(s.View()));
}

XELWideString W(const QString& s) {
  return XELWideString(s.toStdU16String());
}

// The number of an edit; -1 when it holds none.
std::int32_t NumberOf(const QLineEdit* edit) {
  bool ok = false;
  // Empty text, letters and numbers too large for an int all leave ok false. The -1 returned then
  // lies below the 60 seconds ApplyJob demands, so a bad split length disables the export.
  const int value = edit->text().trimmed().toInt(&ok);
  return ok ? value : -1;
}

}  // namespace

// Builds the controls first, then connects most of the signals, then loads the drivers and fills
// the lists. Initial states are set before the matching signals are connected, so no handler runs
// while some of the controls it reads do not exist yet.
TQV_Audio::TQV_Audio(QWidget* parent) : vcl::TForm(parent) {
  QV_Audio = this;
  XELSetLocalisedTexts(siLang1, kTexts, std::size(kTexts));
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setObjectName(QStringLiteral("QV_Audio"));
  auto* client = new QWidget(this);
  setCentralWidget(client);
  // Two columns, so that the window fits a small screen: the speech module
  // on the left, the voice's options, splitting and the rest on the right.
  auto* column = new QVBoxLayout(client);
  auto* columns = new QHBoxLayout;
  auto* right = new QVBoxLayout;

  auto* pathRow = new QHBoxLayout;
  auto* labelPath = vcl::Named(new QLabel(Text("LabelPath"), client), "LabelPath");
  TntEditPath = new QLineEdit(client);
  ButtonBrowse = vcl::Named(new QPushButton(Text("ButtonBrowse"), client), "ButtonBrowse");
  pathRow->addWidget(labelPath);
  pathRow->addWidget(TntEditPath, 1);
  pathRow->addWidget(ButtonBrowse);
  column->addLayout(pathRow);

  auto* speech = vcl::Named(new QGroupBox(Text("GroupBoxSpeech"), client), "GroupBoxSpeech");
  auto* grid = new QGridLayout(speech);
  // Returns the label so that the caller can add it to VoiceControls, to be enabled and disabled
  // together with its field.
  auto addRow = [&](int row, const char* key, QWidget* field) {
    auto* label = vcl::Named(new QLabel(Text(key), speech), key);
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
    return label;
  };
  ComboBoxSAPIInterface = new QComboBox(speech);
  // The order of the items is fixed: index 0 is tested as SAPI4, 1 as SAPI5 and 2 as both.
  ComboBoxSAPIInterface->addItems({"SAPI4", "SAPI5", "SAPI4 and SAPI5"});
  addRow(0, "LabelInterface", ComboBoxSAPIInterface);
  TntComboBoxSAPIEngine = new QComboBox(speech);
  TntComboBoxSAPIEngine->setMaxVisibleItems(32);
  TntComboBoxSAPIEngine->setMinimumWidth(300);
  addRow(1, "LabelEngine", TntComboBoxSAPIEngine);
  TntEditSAPIVoice = new QLineEdit(speech);
  TntEditSAPILanguage = new QLineEdit(speech);
  TntEditSAPIGender = new QLineEdit(speech);
  for (QLineEdit* e : {TntEditSAPIVoice, TntEditSAPILanguage, TntEditSAPIGender}) e->setReadOnly(true);
  // VoiceControls collects what makes sense only with a usable voice. The interface, engine and
  // file format rows stay out of it, so that the user can still pick another voice while the rest
  // is disabled.
  VoiceControls.push_back(addRow(2, "LabelVoice", TntEditSAPIVoice));
  VoiceControls.push_back(addRow(3, "LabelLanguage", TntEditSAPILanguage));
  VoiceControls.push_back(addRow(4, "LabelGender", TntEditSAPIGender));
  ComboBoxFileFormat = new QComboBox(speech);
  // MP3 has to stay at index 1, the number that UpdateBitrate and ApplyJob test for.
  ComboBoxFileFormat->addItems({"WAV", "MP3"});
  ComboBoxFileFormat->setCurrentIndex(1);
  addRow(5, "LabelFormat", ComboBoxFileFormat);
  ComboBoxFrequency = new QComboBox(speech);
  VoiceControls.push_back(addRow(6, "LabelFrequency", ComboBoxFrequency));
  ComboBoxChannels = new QComboBox(speech);
  VoiceControls.push_back(addRow(7, "LabelChannels", ComboBoxChannels));
  ComboBoxBitrate = new QComboBox(speech);
  VoiceControls.push_back(addRow(8, "LabelBitrate", ComboBoxBitrate));
  ComboBoxMulti = new QComboBox(speech);
  VoiceControls.push_back(addRow(9, "LabelMulti", ComboBoxMulti));
  // The casts give the elements of the braced list one common type, which the loop needs. The
  // labels of these rows are already in VoiceControls.
  for (QWidget* w : {static_cast<QWidget*>(TntEditSAPIVoice), static_cast<QWidget*>(TntEditSAPILanguage),
                     static_cast<QWidget*>(TntEditSAPIGender), static_cast<QWidget*>(ComboBoxFrequency),
                     static_cast<QWidget*>(ComboBoxChannels), static_cast<QWidget*>(ComboBoxBitrate),
                     static_cast<QWidget*>(ComboBoxMulti)})
    VoiceControls.push_back(w);
  columns->addWidget(speech, 0, Qt::AlignTop);
  columns->addLayout(right);
  column->addLayout(columns);

  auto* engine = vcl::Named(new QGroupBox(Text("GroupBoxEngine"), client), "GroupBoxEngine");
  auto* engineGrid = new QGridLayout(engine);
  // Takes the slider and label by reference to pointer, so that the call itself sets the members
  // of the window.
  auto addBar = [&](int row, const char* key, QSlider*& bar, QLabel*& label) {
    auto* caption = vcl::Named(new QLabel(Text(key), engine), key);
    bar = new QSlider(Qt::Horizontal, engine);
    label = new QLabel(engine);
    engineGrid->addWidget(caption, row, 0);
    engineGrid->addWidget(bar, row, 1);
    engineGrid->addWidget(label, row, 2);
    VoiceControls.insert(VoiceControls.end(), {caption, bar, label});
    // The closure copies the label pointer; the reference parameter is gone by the time the slider
    // moves.
    connect(bar, &QSlider::valueChanged, this, [label](int v) { label->setText(QString::number(v)); });
  };
  addBar(0, "CaptionVolume", TrackBarVolume, LabelVolume);
  addBar(1, "CaptionSpeed", TrackBarSpeed, LabelSpeed);
  addBar(2, "CaptionPitch", TrackBarPitch, LabelPitch);
  // Only the volume has a fixed range. Those of speed and pitch depend on the voice and are set in
  // ShowVoiceFormat.
  TrackBarVolume->setRange(0, 100);
  ButtonSpeechDefault = vcl::Named(new QPushButton(Text("ButtonSpeechDefault"), engine), "ButtonSpeechDefault");
  engineGrid->addWidget(ButtonSpeechDefault, 3, 1);
  VoiceControls.push_back(ButtonSpeechDefault);
  right->addWidget(engine);

  auto* split = vcl::Named(new QGroupBox(Text("GroupBoxSplit"), client), "GroupBoxSplit");
  auto* splitGrid = new QGridLayout(split);
  RadioButtonNoSplit = vcl::Named(new QRadioButton(Text("NoSplit"), split), "NoSplit");
  // This button needs no handler: choosing it unchecks another button of the group, and that one's
  // toggled signal runs ApplyJob.
  RadioButtonNoSplit->setChecked(true);
  splitGrid->addWidget(RadioButtonNoSplit, 0, 0);
  auto addSplit = [&](int row, const char* key, QRadioButton*& radio, QLineEdit*& edit, const char* hint) {
    radio = vcl::Named(new QRadioButton(Text(key), split), key);
    edit = new QLineEdit(QStringLiteral("300"), split);
    edit->setObjectName(QStringLiteral("Edit") + QLatin1String(key));
    edit->setToolTip(Text(hint));
    splitGrid->addWidget(radio, row, 0);
    splitGrid->addWidget(edit, row, 1);
    splitGrid->addWidget(vcl::Named(new QLabel(Text("Sec"), split), "Sec"), row, 2);
    // Fires on checking and on unchecking, so a switch between two split modes runs ApplyJob
    // twice. The second run sees the final state of both buttons.
    connect(radio, &QRadioButton::toggled, this, [this] { ApplyJob(true); });
    connect(edit, &QLineEdit::textChanged, this, [this] { ApplyJob(true); });
  };
  addSplit(1, "SplitB", RadioButtonSplitB, EditSplitB, "HintMin");
  addSplit(2, "SplitC", RadioButtonSplitC, EditSplitC, "HintMax");
  addSplit(3, "SplitD", RadioButtonSplitD, EditSplitD, "HintMin");
  right->addWidget(split);

  CheckBoxDict = vcl::Named(new QCheckBox(Text("CheckBoxDict"), client), "CheckBoxDict");
  CheckBoxDict->setChecked(true);
  CheckBoxTurnOff = vcl::Named(new QCheckBox(Text("CheckBoxTurnOff"), client), "CheckBoxTurnOff");
  right->addWidget(CheckBoxDict);
  right->addWidget(CheckBoxTurnOff);
  auto* mode = vcl::Named(new QGroupBox(Text("RadioGroupAsyncMode"), client), "RadioGroupAsyncMode");
  auto* modeRow = new QHBoxLayout(mode);
  RadioButtonSync = vcl::Named(new QRadioButton(Text("Synchronous"), mode), "Synchronous");
  RadioButtonAsync = vcl::Named(new QRadioButton(Text("Asynchronous"), mode), "Asynchronous");
  RadioButtonSync->setChecked(true);
  modeRow->addWidget(RadioButtonSync);
  modeRow->addWidget(RadioButtonAsync);
  right->addWidget(mode);

  auto* buttons = new QHBoxLayout;
  ButtonExport = vcl::Named(new QPushButton(Text("ButtonExport"), client), "ButtonExport");
  ButtonExport->setObjectName(QStringLiteral("ButtonExport"));
  ButtonCancel = vcl::Named(new QPushButton(Text("ButtonCancel"), client), "ButtonCancel");
  buttons->addStretch(1);
  buttons->addWidget(ButtonExport);
  buttons->addWidget(ButtonCancel);
  column->addLayout(buttons);
  SetCaption(Text("TextCaption"));

  // Only prepared here; FormShowHandler starts the timer and FormCloseQueryHandler stops it, so
  // replies are polled ten times a second while the window is in use.
  Timer1 = new QTimer(this);
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(ButtonBrowse, &QPushButton::clicked, this, [this] { ButtonBrowseClick(); });
  connect(ButtonExport, &QPushButton::clicked, this, [this] { ButtonExportClick(); });
  connect(ButtonCancel, &QPushButton::clicked, this, [this] { ModalResult = mrCancel; });
  // The activated signal comes only from a choice by the user, not from setCurrentIndex. The code
  // can therefore refill the lists without setting off these handlers, and has to call them itself
  // where their effect is wanted.
  connect(ComboBoxSAPIInterface, &QComboBox::activated, this, [this] { ComboBoxSAPIInterfaceChange(); });
  connect(TntComboBoxSAPIEngine, &QComboBox::activated, this, [this] { TntComboBoxSAPIEngineChange(); });
  // The choice of bitrates depends on the file format and the frequency, so these boxes go through
  // UpdateBitrate, which itself ends in ApplyJob.
  for (QComboBox* box : {ComboBoxFileFormat, ComboBoxFrequency, ComboBoxChannels})
    connect(box, &QComboBox::activated, this, [this] { UpdateBitrate(); });
  for (QComboBox* box : {ComboBoxBitrate, ComboBoxMulti})
    connect(box, &QComboBox::activated, this, [this] { ComboBoxBitrateChange(); });
  connect(CheckBoxDict, &QCheckBox::toggled, this, [this] { ApplyJob(true); });
  connect(RadioButtonAsync, &QRadioButton::toggled, this, [this] { ApplyJob(true); });

  // As the window is made: the drivers, their voices and the write speeds.
  if (QV_Main != nullptr && QV_Main->SAPI4 != nullptr) SAPI4.Init(QV_Main->SAPI4.get(), false);
  SAPI5.Init(this);
  // Walks the voice lists of both drivers, so it has to follow their Init.
  BuildCodecLists();
  // One item for each entry of kAudioWriteSpeeds, in its order, because ApplyJob uses the index of
  // the box as the index into that table.
  for (const std::int32_t speed : kAudioWriteSpeeds) ComboBoxMulti->addItem(QString::number(speed) + "x");
  ComboBoxMulti->setCurrentIndex(0);
  siLang1.OnLanguageChanged = [this] { SetCaption(Text("TextCaption")); };
  vcl::LocaliseWidgetTexts(this, siLang1);
  vcl::LocaliseComboItem(ComboBoxSAPIInterface, 2, "SAPIBoth", siLang1);
}

TQV_Audio::~TQV_Audio() {
  if (Worker != nullptr) {
    Worker->run = 0;
    Worker.reset();
  }
  // Another window made later would have taken over the pointer; it must not be cleared on behalf
  // of this one.
  if (QV_Audio == this) QV_Audio = nullptr;
}

TQV_Audio& TQV_Audio::Instance() {
  // The result of new is not kept here because the constructor stores the window in QV_Audio. It
  // has no parent widget that would delete it.
  if (QV_Audio == nullptr) new TQV_Audio(nullptr);
  return *QV_Audio;
}

QString TQV_Audio::Text(const char* key) const {
  return XELLocalisedString(siLang1, key);
}

// The result can be null, so callers test it before they read or store the export folder.
XELOpt* TQV_Audio::Options() {
  return XELMainLibraryOptions(LibraryOptions);
}

// Without a job set by the caller, the settings go into the job of the export window.
// FormShowHandler runs as part of the showing, and FormCloseQueryHandler runs before the result is
// returned, so by then the worker has stopped and the job holds the final settings.
std::int32_t TQV_Audio::ShowModal() {
  if (Job == nullptr) Job = &TQV_Audio_Do::Instance().Job;
  const std::int32_t result = XELShowCentredModal(*this, ModalResult, [this] { FormShowHandler(); });
  FormCloseQueryHandler();
  return result;
}

// Escape does the same as the Cancel button; other keys go on to the base class.
void TQV_Audio::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    ModalResult = mrCancel;
    event->accept();
    return;
  }
  vcl::TForm::keyPressEvent(event);
}

// Makes one codec item for each voice, under the same name, which is how ResolveChosenVoice pairs
// the two. The item keeps what a probe found out: formatState is 0 while the format is unknown, 1
// when it is known and 2 when the probe failed. As the lists are built once per window, a known
// format is kept from one showing to the next.
void TQV_Audio::BuildCodecLists() {
  SAPI4Codecs.Clear();
  SAPI5Codecs.Clear();
  for (XELSAPI4_Voice* v = SAPI4.voices.first; v != nullptr; v = v->next) SAPI4Codecs.Append().name = v->modeName;
  for (XELSAPI5_Voice* v = SAPI5.voices.first; v != nullptr; v = v->next) SAPI5Codecs.Append().name = v->description;
}

// Starts the timer and a new worker before the voice is chosen, because choosing a SAPI4 voice of
// unknown format posts a probe to that worker at once.
void TQV_Audio::FormShowHandler() {
  if (Job == nullptr) Job = &TQV_Audio_Do::Instance().Job;
  Job->SAPIKind = 0;
  Timer1->start();
  XELSAPI4* source = QV_Main != nullptr ? QV_Main->SAPI4.get() : nullptr;
  Worker = std::make_unique<QV_Audio_Thread>(source, false);
  const std::int32_t interfaces = QV_Main != nullptr ? QV_Main->Options.GetSAPIInterface() : 2;
  // The setting counts from 1 and the box from 0: 3, both interfaces, becomes index 2. Values
  // outside the range are clamped to the nearest item.
  ComboBoxSAPIInterface->setCurrentIndex(std::clamp(interfaces - 1, 0, 2));
  QString engine = QV_Main != nullptr ? Q(QV_Main->Options.GetSAPIEngine()) : QString();
  if (!LastVoice.isEmpty() && LastVoice != engine) {
    // Tries the voice last chosen in this window. If the list has it, it wins over the engine
    // setting. The current text then already equals the voice wanted below, so the second call,
    // although asked to reset, keeps the frequency, channels and bitrate.
    FillVoiceList(LastVoice, false);
    if (TntComboBoxSAPIEngine->currentIndex() >= 0) engine = LastVoice;
  }
  FillVoiceList(engine, true);
  // Called by hand, since filling the list does not emit activated.
  TntComboBoxSAPIEngineChange();
  CheckBoxTurnOff->setChecked(false);
  QString folder;
  if (XELOpt* options = Options()) folder = QString::fromStdU16String(options->GetWideString(kLibOptExportFolder, u""));
  // A remembered folder that no longer exists is shown as an empty path.
  if (!folder.isEmpty() && !XELDirectoryExists(W(folder))) folder.clear();
  TntEditPath->setText(folder);
  // Put off until the event loop runs again, when the window is on the screen and its controls
  // have their places.
  QTimer::singleShot(0, this, [this] { TraceGeometry(); });
}

// Rebuilds the voice list for the chosen interface and selects `wanted` in it. With `reset`, a
// change of voice also drops the selections of frequency, channels and bitrate, so that
// FillValueList falls back to its defaults instead of carrying over the old values.
void TQV_Audio::FillVoiceList(const QString& wanted, bool reset) {
  if (reset && TntComboBoxSAPIEngine->currentText() != wanted) {
    ComboBoxFrequency->setCurrentIndex(-1);
    ComboBoxChannels->setCurrentIndex(-1);
    ComboBoxBitrate->setCurrentIndex(-1);
  }
  const std::int32_t iface = ComboBoxSAPIInterface->currentIndex();
  TntComboBoxSAPIEngine->clear();
  if (iface == 0 || iface == 2)
    for (XELSAPICodecItem* c = SAPI4Codecs.first; c != nullptr; c = c->next)
      TntComboBoxSAPIEngine->addItem("SAPI4 - " + Q(c->name));
  if (iface == 1 || iface == 2)
    for (XELSAPICodecItem* c = SAPI5Codecs.first; c != nullptr; c = c->next)
      TntComboBoxSAPIEngine->addItem("SAPI5 - " + Q(c->name));
  // An unknown voice gives -1 and so no selection. This has to be set explicitly, as a combo box
  // selects its first item when it is filled from empty.
  TntComboBoxSAPIEngine->setCurrentIndex(TntComboBoxSAPIEngine->findText(wanted, Qt::MatchExactly));
}

void TQV_Audio::ComboBoxSAPIInterfaceChange() {
  // currentText returns a copy, so the name outlives the clearing of the list inside the call.
  FillVoiceList(TntComboBoxSAPIEngine->currentText(), false);
  ApplyJob(true);
}

// Finds the driver's voice and the codec item behind the selected text, which carries the
// interface as a prefix. Afterwards at most one of the two interfaces is set, and always as a pair
// of voice and codec; ShowVoiceFormat relies on this when it uses the SAPI4 codec without a null
// test. Of voices with the same name the first is taken.
void TQV_Audio::ResolveChosenVoice() {
  ChosenSAPI4 = nullptr;
  ChosenSAPI4Codec = nullptr;
  ChosenSAPI5 = nullptr;
  ChosenSAPI5Codec = nullptr;
  const QString text = TntComboBoxSAPIEngine->currentText();
  const std::int32_t iface = ComboBoxSAPIInterface->currentIndex();
  if (TntComboBoxSAPIEngine->currentIndex() < 0) return;
  if (iface == 0 || iface == 2) {
    for (XELSAPI4_Voice* v = SAPI4.voices.first; v != nullptr && ChosenSAPI4 == nullptr; v = v->next)
      if ("SAPI4 - " + Q(v->modeName) == text) ChosenSAPI4 = v;
    for (XELSAPICodecItem* c = SAPI4Codecs.first; c != nullptr && ChosenSAPI4Codec == nullptr; c = c->next)
      if ("SAPI4 - " + Q(c->name) == text) ChosenSAPI4Codec = c;
    // Half a pair is dropped, and the search goes on among the SAPI5 voices if the interface
    // includes them.
    if (ChosenSAPI4 == nullptr || ChosenSAPI4Codec == nullptr) ChosenSAPI4 = nullptr, ChosenSAPI4Codec = nullptr;
    if (ChosenSAPI4 != nullptr) return;
  }
  if (iface == 1 || iface == 2) {
    for (XELSAPI5_Voice* v = SAPI5.voices.first; v != nullptr && ChosenSAPI5 == nullptr; v = v->next)
      if ("SAPI5 - " + Q(v->description) == text) ChosenSAPI5 = v;
    for (XELSAPICodecItem* c = SAPI5Codecs.first; c != nullptr && ChosenSAPI5Codec == nullptr; c = c->next)
      if ("SAPI5 - " + Q(c->name) == text) ChosenSAPI5Codec = c;
    if (ChosenSAPI5 == nullptr || ChosenSAPI5Codec == nullptr) ChosenSAPI5 = nullptr, ChosenSAPI5Codec = nullptr;
  }
}

void TQV_Audio::TntComboBoxSAPIEngineChange() {
  if (TntComboBoxSAPIEngine->currentIndex() >= 0) LastVoice = TntComboBoxSAPIEngine->currentText();
  ResolveChosenVoice();
  ShowVoiceFormat();
}

// Refills a box and its parallel value list, keeping the selected value rather than its index.
// With 128 selected, a change from the MPEG-1 to the MPEG-2 bitrates moves the selection from
// index 8 to index 11. A value the new table lacks, such as 320, leaves nothing selected, and the
// next refill then starts from defaultValue.
void TQV_Audio::FillValueList(QComboBox* box, std::vector<std::int32_t>& values, std::int32_t defaultValue,
                              const QString& suffix, const char* const* names, const std::int32_t* table,
                              std::int32_t count) {
  const int at = box->currentIndex();
  // Read before the box is cleared and the values are replaced, since both hold the old choice.
  const std::int32_t wanted =
      at >= 0 && at < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(at)] : defaultValue;
  box->clear();
  values.assign(table, table + count);
  int chosen = -1;
  for (std::int32_t i = 0; i < count; ++i) {
    box->addItem(names != nullptr ? Text(names[i]) : QString::number(table[i]) + suffix);
    if (table[i] == wanted) chosen = i;
  }
  box->setCurrentIndex(chosen);
}

// Shows what the chosen voice can do. A SAPI4 voice has one fixed format, known only after a
// probe; a SAPI5 voice is offered every frequency and channel mode of the tables. Without a usable
// format the voice controls and Export stay disabled.
void TQV_Audio::ShowVoiceFormat() {
  bool usable = false;
  if (ChosenSAPI4 != nullptr) {
    XELSAPICodecItem* codec = ChosenSAPI4Codec;
    if (codec->formatState == 1) {
      ComboBoxFrequency->clear();
      ComboBoxFrequency->addItem(QString::number(codec->sampleRate) + " Hz");
      ComboBoxFrequency->setCurrentIndex(0);
      FrequencyValues = {codec->sampleRate};
      ComboBoxChannels->clear();
      const std::int32_t channelMode = std::clamp(codec->channelMode, 0, 3);
      ComboBoxChannels->addItem(Text(kChannelKeys[channelMode]));
      ComboBoxChannels->setCurrentIndex(0);
      ChannelValues = {channelMode};
      TntEditSAPIVoice->setText(Q(ChosenSAPI4->speakerName));
      TntEditSAPILanguage->setText(Q(ChosenSAPI4->language));
      TntEditSAPIGender->setText(Q(ChosenSAPI4->gender));
      // A speedMin of -1 marks limits not yet read; the voice is opened briefly before they are
      // used below.
      if (ChosenSAPI4->speedMin == -1) {
        SAPI4.OpenVoice(ChosenSAPI4->modeName);
        SAPI4.CloseEngine();
      }
      // The ranges come before the values, because a slider clamps a value to the range it has at
      // that moment.
      TrackBarSpeed->setRange(ChosenSAPI4->speedMin, std::max(ChosenSAPI4->speedMin, ChosenSAPI4->speedMax));
      TrackBarPitch->setRange(ChosenSAPI4->pitchMin, std::max(ChosenSAPI4->pitchMin, ChosenSAPI4->pitchMax));
      TrackBarVolume->setValue(ChosenSAPI4->volume);
      TrackBarSpeed->setValue(ChosenSAPI4->defaultSpeed);
      TrackBarPitch->setValue(ChosenSAPI4->defaultPitch);
      UpdateBitrate();
      usable = true;
    } else if (codec->formatState == 0) {
      bool pending = false;
      // Choosing the same voice again while its probe is under way must not start a second one.
      // The controls stay disabled until ReadProbeResult calls this method again.
      for (XELAudioTaskItem* t = Probes.first; t != nullptr; t = t->next) pending = pending || t->codec == codec;
      if (!pending) StartProbe(codec);
    }
  } else if (ChosenSAPI5 != nullptr) {
    FillValueList(ComboBoxFrequency, FrequencyValues, 44100, " Hz", nullptr, kFrequencies, 9);
    FillValueList(ComboBoxChannels, ChannelValues, 3, QString(), kChannelKeys, kChannelModes, 4);
    TntEditSAPIVoice->setText(Q(ChosenSAPI5->name));
    TntEditSAPILanguage->setText(Q(ChosenSAPI5->language));
    TntEditSAPIGender->setText(Q(ChosenSAPI5->gender));
    TrackBarSpeed->setRange(-10, 10);
    TrackBarPitch->setRange(-10, 10);
    TrackBarVolume->setValue(100);
    TrackBarSpeed->setValue(0);
    TrackBarPitch->setValue(0);
    UpdateBitrate();
    usable = true;
  }
  if (!usable) {
    TntEditSAPIVoice->clear();
    TntEditSAPILanguage->clear();
    TntEditSAPIGender->clear();
  }
  EnableVoiceControls(usable);
  ApplyJob(usable);
  if (usable && isVisible())
    XELStartTrace(("audio format " + TntComboBoxSAPIEngine->currentText() + " " + ComboBoxFrequency->currentText() +
                   " " + ComboBoxChannels->currentText())
                      .toStdString());
}

void TQV_Audio::EnableVoiceControls(bool on) {
  for (QWidget* w : VoiceControls) w->setEnabled(on);
}

// Fills the bitrates that fit the MP3 frequency: from 32000 Hz up the MPEG-1 table, below it the
// other, so 44100 takes the first and 22050 the second. For WAV, or with no frequency selected,
// the list is emptied.
void TQV_Audio::UpdateBitrate() {
  const int f = ComboBoxFrequency->currentIndex();
  if (ComboBoxFileFormat->currentIndex() == 1 && f >= 0 && f < static_cast<int>(FrequencyValues.size())) {
    const bool mpeg1 = FrequencyValues[static_cast<std::size_t>(f)] >= 32000;
    FillValueList(ComboBoxBitrate, BitrateValues, 64, " Kbps", nullptr, mpeg1 ? kMpeg1Bitrates : kMpeg2Bitrates, 14);
  } else {
    ComboBoxBitrate->clear();
    BitrateValues.clear();
  }
  ApplyJob(true);
}

void TQV_Audio::ComboBoxBitrateChange() {
  ApplyJob(true);
  // The note on several threads appears once per window, at the first speed above the first item.
  if (ComboBoxMulti->currentIndex() > 0 && ThreadWarningPending) {
    ThreadWarningPending = false;
    // Not blocking: the window goes on while the note is read.
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), Text("ThreadWarning"), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("ThreadWarning"));
    box->open();
  }
}

// Copies the state of the controls into the job and enables Export only if nothing speaks against
// it. `allowed` can only be lowered on the way, so a caller passing false keeps the button
// disabled whatever the controls say. Fields are written even when the export is not allowed. The
// sliders are left out; VoiceParams reads them.
void TQV_Audio::ApplyJob(bool allowed) {
  if (Job == nullptr) Job = &TQV_Audio_Do::Instance().Job;
  XELAudioJob& job = *Job;
  if (ChosenSAPI4 != nullptr && ChosenSAPI4Codec != nullptr && ChosenSAPI4Codec->formatState == 1) {
    job.SAPIKind = 1;
    job.VoiceName = ChosenSAPI4->modeName;
  } else if (ChosenSAPI4 != nullptr) {
    // A SAPI4 voice whose format is still unknown, or whose probe failed, cannot be exported.
    allowed = false;
  } else if (ChosenSAPI5 != nullptr) {
    job.SAPIKind = 2;
    job.VoiceName = ChosenSAPI5->description;
  } else {
    allowed = false;
  }
  const int format = ComboBoxFileFormat->currentIndex();
  const int frequency = ComboBoxFrequency->currentIndex();
  const int channels = ComboBoxChannels->currentIndex();
  const int bitrate = ComboBoxBitrate->currentIndex();
  const int multi = ComboBoxMulti->currentIndex();
  // A missing bitrate matters only for MP3, as the list is empty for WAV.
  if (format < 0 || frequency < 0 || channels < 0 || multi < 0 || (format == 1 && bitrate < 0)) allowed = false;
  if (RadioButtonNoSplit->isChecked()) {
    job.SplitMode = kSplitNone;
  } else if (RadioButtonSplitB->isChecked() || RadioButtonSplitC->isChecked() || RadioButtonSplitD->isChecked()) {
    job.SplitMode = RadioButtonSplitB->isChecked()   ? kSplitParagraph
                    : RadioButtonSplitC->isChecked() ? kSplitHard
                                                     : kSplitChapter;
    // Only the edit of the chosen mode is read. The initial 300 passes the check below, while 59,
    // or -1 from unreadable text, disables the export.
    job.SplitSeconds = NumberOf(job.SplitMode == kSplitParagraph ? EditSplitB
                                : job.SplitMode == kSplitHard    ? EditSplitC
                                                                 : EditSplitD);
    // A day at most: longer splits are no split at all, and the length in
    // frames must stay a sane number.
    if (job.SplitSeconds < 60 || job.SplitSeconds > kXELMaxSplitSeconds) allowed = false;
  } else {
    allowed = false;
  }
  job.OutputMP3 = format == 1;
  job.ThreadCount = multi >= 0 && multi <= 15 ? kAudioWriteSpeeds[multi] : 1;
  // SAPI5 numbers its formats in groups of four per frequency, with 16-bit mono at 6 for 8000 Hz
  // and stereo one higher. 22050 Hz has index 4, so mono gives 6 + 16 = 22 and each of the three
  // two-channel modes 23. Without a frequency, 35 stands for 44100 Hz stereo. The sum holds for
  // the full SAPI5 list, where the index runs over kFrequencies.
  job.SAPI5Format = frequency < 0 ? 35 : 6 + 4 * frequency + (channels >= 0 && channels <= 2 ? 1 : 0);
  // The value is taken rather than the index, because the list of a SAPI4 voice has a single item:
  // a mono voice has index 0 but mode 3.
  job.ChannelMode = channels < 0            ? 0
                    : ChannelValues.empty() ? channels
                                            : ChannelValues[static_cast<std::size_t>(channels)];
  // Stays in force when there is no bitrate to choose, as with WAV.
  job.Bitrate = 64;
  if (bitrate >= 0 && frequency >= 0 && bitrate < 14 && bitrate < static_cast<int>(BitrateValues.size()))
    job.Bitrate = BitrateValues[static_cast<std::size_t>(bitrate)];
  job.UseDictionaries = CheckBoxDict->isChecked();
  job.Asynchronous = RadioButtonAsync->isChecked();
  ButtonExport->setEnabled(allowed);
}

// Gives the slider positions as they are at the call. All three pointers must be valid.
void TQV_Audio::VoiceParams(std::int32_t* volume, std::int32_t* speed, std::int32_t* pitch) const {
  *volume = TrackBarVolume->value();
  *speed = TrackBarSpeed->value();
  *pitch = TrackBarPitch->value();
}

bool TQV_Audio::TurnOffChecked() const {
  return CheckBoxTurnOff->isChecked();
}

// Finds a free name but does not create the file. The counter moves on with each try, so two
// probes get different names even while the first file does not exist yet.
XELWideString TQV_Audio::MakeProbeFileName() {
  QString folder = QV_Main != nullptr ? Q(QV_Main->TempFolder) : QString();
  if (folder.isEmpty()) folder = QDir::tempPath();
  for (;;) {
    const XELWideString path(std::u16string(XELIncludeTrailingBackslash(W(folder)).View()) +
                             (QString::number(ProbeCounter++) + ".wav").toStdU16String());
    if (!XELFileExists(path)) return path;
  }
}

// Queues a whole probe for the worker: open the voice on a new WAV file, speak one letter, finish.
// The order matters, and the task's id goes along so that replies can be matched to it. Without a
// worker nothing is started, and formatState stays 0.
void TQV_Audio::StartProbe(XELSAPICodecItem* codec) {
  if (Worker == nullptr) return;
  XELAudioTaskItem& task = Probes.AddTask();
  task.codec = codec;
  task.wavPath = MakeProbeFileName();
  XELAudioPost(Worker->input, kAudioOpenSAPI4, {codec->name, task.wavPath, task.id});
  XELAudioPost(Worker->input, kAudioSpeakSAPI4, {XELWideString(u"A")});
  XELAudioPost(Worker->input, kAudioFinishSAPI4, {});
}

// Takes all waiting replies from the worker and moves their probes on. A probe ends with the
// finish reply or an engine failure; only then are its file and task deleted.
void TQV_Audio::Timer1Timer() {
  vcl::ProcessMessages();
  if (Worker == nullptr) return;
  while (XELChannelNode* node = Worker->output.Peek()) {
    const std::int32_t code = node->Command();
    std::int32_t id = -1, failed = 0;
    const bool parsed = XELAudioParseReply(*node, &id, &failed);
    // The values needed were copied out above; the node is not used after this.
    node->MarkConsumed();
    // An engine wait that failed names no probe: the oldest one failed.
    XELAudioTaskItem* task = parsed ? Probes.Find(id) : (code == kAudioEngineFailure ? Probes.first : nullptr);
    if (task == nullptr) continue;
    if (code == kAudioEngineFailure || ((code == kAudioOpenSAPI4 || code == kAudioSpeakSAPI4) && failed != 0)) {
      task->codec->formatState = 2;
      // A failed open or speak marks the format as failed but keeps the task, as the finish
      // message is already queued and its reply does the clean-up. An engine failure goes straight
      // on to the clean-up.
      if (code != kAudioEngineFailure) continue;
    }
    if (code != kAudioFinishSAPI4 && code != kAudioEngineFailure) continue;
    if (failed != 0) task->codec->formatState = 2;
    // The header is read only if no step has failed, that is while formatState is still 0, and
    // before the file is deleted.
    if (XELFileExists(task->wavPath) && task->codec->formatState == 0) ReadProbeResult(task->wavPath, task->codec);
    XELDeleteFile(task->wavPath);
    delete task;
  }
}

// Takes the format of the voice from the header of the probe file; a file that cannot be opened or
// parsed marks it as failed. A WAV file tells only one channel from two, so the mode becomes 0 for
// stereo or 3 for mono.
void TQV_Audio::ReadProbeResult(const XELWideString& path, XELSAPICodecItem* codec) {
  XELWav wav;
  wav.Handle = XELFileOpen(path, false);
  if (wav.Handle == win::INVALID_HANDLE_VALUE || wav.ReadHeader() != 0) {
    codec->formatState = 2;
    return;
  }
  codec->sampleRate = wav.SampleRate;
  codec->channelMode = wav.Stereo ? 0 : 3;
  codec->formatState = 1;
  // Called after formatState is 1, which it tests. It shows the voice chosen now, which may be
  // another than the one probed.
  ShowVoiceFormat();
}

// PickFolder, when set, takes the place of the system dialog. An empty answer means that the user
// cancelled, and the old path stays.
void TQV_Audio::ButtonBrowseClick() {
  const QString title = Text("TextSelectDir");
  const QString folder =
      PickFolder ? PickFolder(title) : QFileDialog::getExistingDirectory(this, title, TntEditPath->text());
  if (folder.isEmpty()) return;
  TntEditPath->setText(folder);
  if (XELOpt* options = Options()) options->SetWideString(kLibOptExportFolder, folder.toStdU16String());
}

// Only the folder is written here, since ApplyJob has kept the other settings up to date. Setting
// ModalResult ends the modal showing.
void TQV_Audio::ButtonExportClick() {
  if (!XELDirectoryExists(W(TntEditPath->text()))) ButtonBrowseClick();
  if (Job == nullptr) Job = &TQV_Audio_Do::Instance().Job;
  Job->ExportFolder = W(TntEditPath->text());
  if (XELOpt* options = Options()) options->SetWideString(kLibOptExportFolder, TntEditPath->text().toStdU16String());
  ModalResult = mrOk;
}

// Brings the job up to date one last time, then stops the timer before the worker goes away.
// Clearing `run` asks the thread to end; the wait has no time limit and handles window messages
// meanwhile, so the program keeps responding.
void TQV_Audio::FormCloseQueryHandler() {
  UpdateBitrate();
  Timer1->stop();
  if (Worker != nullptr) {
    Worker->run = 0;
    while (Worker->running.load() != 0) {
      vcl::ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Worker.reset();
  }
}

void TQV_Audio::TraceGeometry() {
  // Where the controls are on the screen, for the start-up trace that
  // drivers of the running program read.
  if (!isVisible()) return;
  // Writes the name, the left and top edge in screen coordinates, then the width and height, for
  // example "audio path 120 80 400 24".
  const auto trace = [](const char* name, const QWidget* w) {
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    XELStartTrace(std::string("audio ") + name + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " " +
                  std::to_string(w->width()) + " " + std::to_string(w->height()));
  };
  trace("path", TntEditPath);
  trace("engine", TntComboBoxSAPIEngine);
  trace("format", ComboBoxFileFormat);
  trace("frequency", ComboBoxFrequency);
  trace("channels", ComboBoxChannels);
  trace("bitrate", ComboBoxBitrate);
  trace("multi", ComboBoxMulti);
  trace("export", ButtonExport);
}
