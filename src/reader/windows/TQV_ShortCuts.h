// The shortcut editor: the keys of the reader commands (two local sets and
// a system-wide one), of the profiles and of the library commands, edited
// in working copies that the main window takes back only after OK. A key
// pressed in a key cell becomes its value (a lone modifier too), a right
// click clears the cell; a value held twice is painted red and OK is off.
#pragma once
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "XEL_Keyboard.h"
#include "platform/vcl/vcl_controls.h"
#include "platform/vcl/vcl_localize.h"

class TQV_ShortCuts : public vcl::TModalForm {
  Q_OBJECT
 public:
  explicit TQV_ShortCuts(QWidget* parent = nullptr);
  ~TQV_ShortCuts() override;

  vcl::TsiLang siLang1{"TQV_ShortCuts"};
  // The working copies.
  XELReaderShortCutTable Reader{};
  XELLibraryShortCutTable Library{};
  // The profile part: names and Set 1, Set 2, Global of each, in id order.
  std::vector<std::string> ProfileNames;
  std::vector<std::array<win::TShortCut, 3>> ProfileKeys;
  // Display orders: row - 1 to command.
  std::vector<std::int32_t> ReaderOrder;
  std::vector<std::int32_t> LibraryOrder;

  QTabWidget* PageControl1 = nullptr;
  QTableWidget* DrawGrid1 = nullptr;
  QTableWidget* DrawGrid2 = nullptr;
  QPushButton* Button1 = nullptr;  // OK
  QPushButton* Button2 = nullptr;  // Cancel

  // The value shown in a cell (0 for a header, a name cell or none).
  win::TShortCut CellValue(std::int32_t page, std::int32_t row, std::int32_t column) const;
  void SetCellValue(std::int32_t page, std::int32_t row, std::int32_t column, win::TShortCut value);
  // True when the value occurs twice among the values compared with it.
  bool Repeated(std::int32_t page, win::TShortCut value) const;
  // Runs the duplicate check; OK is enabled when nothing repeats.
  bool CheckDuplicates();
  // Fills both grids from the working copies (row counts included).
  void FormShow();
  static std::vector<std::int32_t> BuildLibraryOrder();

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void ApplyTexts();
  void TraceGeometry();
  void Repaint(std::int32_t page);
  bool IsKeyCell(std::int32_t page, std::int32_t row, std::int32_t column) const;
};

extern TQV_ShortCuts* QV_ShortCuts;
