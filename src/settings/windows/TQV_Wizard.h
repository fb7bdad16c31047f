// The settings wizard: four pages, each one question with "Previous" and
// "Next". "Next" on the last page ends with OK; "Previous" on the first
// ends without. Every showing starts again on page 1 with the preset
// answers, whatever was chosen before.
#pragma once
#include <array>
#include <cstdint>

#include "XEL_Desktop.h"
#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"

class QButtonGroup;
class QGroupBox;
class QPushButton;
class QStackedWidget;

class TQV_Wizard : public vcl::TForm {
  Q_OBJECT
 public:
  enum ModalResultValue : std::int32_t { mrNone = 0, mrOk = 1, mrCancel = 2 };

  explicit TQV_Wizard(QWidget* parent = nullptr);
  ~TQV_Wizard() override;

  std::int32_t ShowModal();
  std::int32_t ModalResult = mrNone;
  void FormShowHandler();
  // Page 0..3 shown now.
  std::int32_t PageIndex() const;
  // The answers the radio groups show.
  XELWizardAnswers Answers() const;

  vcl::TsiLang siLang1{"TQV_Wizard"};
  QStackedWidget* QV_PageControl = nullptr;
  // RadioGroupWizCPU, RadioGroupWizVideo, RadioGroupWizMonitor, RadioGroupWizScrolling.
  std::array<QGroupBox*, 4> RadioGroups{};
  std::array<QButtonGroup*, 4> Choices{};
  // ButtonP_1..4 ("Previous") and ButtonN_1..4 ("Next").
  std::array<QPushButton*, 4> ButtonP{};
  std::array<QPushButton*, 4> ButtonN{};

 private:
  void Previous(std::int32_t page);
  void Next(std::int32_t page);
  void Select(std::int32_t group, std::int32_t item);
  QString Text(const char* key) const;
};

extern TQV_Wizard* QV_Wizard;
