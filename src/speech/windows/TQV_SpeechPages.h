// The controls of the option pages that list dictionaries and of the two
// speech pages, added to the options panel's pages by the main window. Both
// dictionary pages (pronunciation and colourising) have the same shape: the
// lists "Available" and "Active" and the buttons between and below them.
#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>

#include "TQV_Options.h"
#include "XEL_DictOrder.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTreeWidget;
class QWidget;

// The two lists and seven buttons of a dictionary page; names are the
// prefix's ("Dict" or "Color"): TntListView<p>A, BitBtn<p>A ...
struct TQV_DictListControls {
  QTreeWidget* ListA = nullptr;  // "Available"
  QTreeWidget* ListB = nullptr;  // "Active"
  QPushButton *BitBtnA = nullptr, *BitBtnB = nullptr, *BitBtnUp = nullptr, *BitBtnDown = nullptr, *BitBtnEdit = nullptr,
              *BitBtnAdd = nullptr, *BitBtnDel = nullptr;
  // Builds them on the page, below y.
  void Build(QWidget* page, const char* prefix, std::int32_t y);
  // Refills both lists: each row's text, its data (the dictionary) and its
  // selection; the focused row of "Active" stays on its dictionary.
  void Fill(const std::vector<std::pair<QString, void*>>& available, const std::vector<bool>& availableSelected,
            const std::vector<std::pair<QString, void*>>& active, const std::vector<bool>& activeSelected,
            const QString& captionA, const QString& captionB, std::int32_t pixelsPerInch);
  // The dictionary of a list's row, and of the focused row of "Active".
  static void* RowData(QTreeWidget* list, std::int32_t row);
  void* FocusedActive() const;
  static bool RowSelected(QTreeWidget* list, std::int32_t row);
  // Where the rows are on the screen, for the end-to-end tests.
  void TraceRows() const;
};

// Fills a page's lists from the dictionaries (in list order) and reads
// the rows' selection back into them: the same for both kinds.
template <class Dict, class NameOf>
void XELFillDictLists(TQV_DictListControls& c, const std::vector<Dict*>& dicts, XELDictAccess<Dict> a, NameOf name,
                      const QString& captionA, const QString& captionB, std::int32_t pixelsPerInch) {
  std::vector<std::pair<QString, void*>> rowsA, rowsB;
  std::vector<bool> selectedA, selectedB;
  for (Dict* d : XELDictAvailableRows(dicts, a)) {
    rowsA.emplace_back(name(*d), d);
    selectedA.push_back(a.selected(*d));
  }
  for (Dict* d : XELDictActiveRows(dicts, a)) {
    rowsB.emplace_back(name(*d), d);
    selectedB.push_back(a.selected(*d));
  }
  c.Fill(rowsA, selectedA, rowsB, selectedB, captionA, captionB, pixelsPerInch);
  c.TraceRows();
}

// Rows of "Available" match the dictionaries not in use in list order; a
// dictionary in use takes the row of "Active" at its order index.
template <class Dict, class SetSelected>
void XELReadDictSelection(const TQV_DictListControls& c, const std::vector<Dict*>& dicts, XELDictAccess<Dict> a,
                          SetSelected set) {
  std::int32_t nextAvailable = 0;
  for (Dict* d : dicts) {
    const std::int32_t order = a.order(*d);
    set(*d, order == -1 ? TQV_DictListControls::RowSelected(c.ListA, nextAvailable++)
                        : TQV_DictListControls::RowSelected(c.ListB, order));
  }
}

// Writes where a window's named controls are on the screen into the start
// trace ("<prefix> control <name> x y w h"), for the end-to-end tests.
void XELTraceWindowControls(QWidget* window, const std::string& prefix);

// Everything the two speech pages and the dictionary pages add to the panel.
class TQV_SpeechPages : public QObject {
 public:
  explicit TQV_SpeechPages(QObject* parent) : QObject(parent) {}

  // "Speech Module".
  QComboBox* ComboBoxSAPIInterface = nullptr;
  QComboBox* TntComboBoxSAPIEngine = nullptr;
  optpanel::TEdit *TntEditSAPIVoice = nullptr, *TntEditSAPILanguage = nullptr, *TntEditSAPIGender = nullptr;
  QComboBox* TntComboBoxSAPIOutput = nullptr;
  QLabel* LabelSAPIOutput = nullptr;
  optpanel::TRadioGroup *RadioGroupXML = nullptr, *RadioGroupSentence = nullptr;
  vcl::TCheckBox* CheckBoxIdle = nullptr;
  // "Voice Engine Options".
  QSlider *TrackBarVolume = nullptr, *TrackBarSpeed = nullptr, *TrackBarPitch = nullptr;
  QLabel *LabelVolume = nullptr, *LabelSpeed = nullptr, *LabelPitch = nullptr;
  QLabel *LabelVolumeCaption = nullptr, *LabelSpeedCaption = nullptr, *LabelPitchCaption = nullptr;
  QPushButton* ButtonSpeechDefault = nullptr;
  // "Pronunciation Dictionary" and "Colorizing Text".
  TQV_DictListControls Dict;
  TQV_DictListControls Color;
  vcl::TCheckBox* CheckBoxColorizing = nullptr;

  // The desktop's dialogs as the pages use them; tests replace them.
  std::function<bool(const QString& question)> Confirm;
  std::function<QStringList(const QString& title, const QString& filter)> PickFiles;
};
