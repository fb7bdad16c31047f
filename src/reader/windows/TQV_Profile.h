// The profile window: the name of a profile and one check box per setting or
// group of settings it holds, grouped as on the option pages, with its three
// shortcuts shown read-only. It creates, deletes or modifies a profile (the
// main window does the work on OK); the window itself changes no setting.
#pragma once
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vcl/vcl_controls.h"
#include "platform/vcl/vcl_localize.h"

class XELOpt;

class TQV_Profile : public vcl::TModalForm {
  Q_OBJECT
 public:
  enum Mode : std::int32_t { Create = 0, Delete = 1, Modify = 2 };

  explicit TQV_Profile(QWidget* parent = nullptr);
  ~TQV_Profile() override;

  vcl::TsiLang siLang1{"TQV_Profile"};
  // Set by the caller before ShowModal.
  std::int32_t mode = Create;
  const XELOpt* editedRecord = nullptr;  // Modify: its own name is allowed
  const XELOpt* profiles = nullptr;      // the store the name is checked against

  // One box of a setting (Tag: its id) or of a group of settings.
  struct Box {
    vcl::TCheckBox* box = nullptr;
    std::uint32_t tag = 0;
    std::uint32_t attributesBase = 0;  // "Font Attributes": 512, 768 or 1536
    std::int32_t group = -1;           // index into groups; -1 for none
  };
  // The boxes in the window's component order (groups and items).
  std::vector<Box> boxes;
  struct Group {
    vcl::TCheckBox* box = nullptr;
    std::vector<vcl::TCheckBox*> items;
  };
  std::vector<Group> groups;  // CBI_00, CBA .. CBL: the twelve under "All Properties"

  QLineEdit* Edit1 = nullptr;
  QLineEdit *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr;
  vcl::TCheckBox* CheckBoxAll = nullptr;
  QPushButton* BitBtnOK = nullptr;
  QPushButton* BitBtnCancel = nullptr;

  // The ids a ticked box stands for (a "Font Attributes" box: four).
  static std::vector<std::uint32_t> BoxIds(const Box& b);
  // The name as it is stored (trimmed).
  std::string ProfileName() const;
  bool NameValid() const { return nameValid_; }
  bool SomethingTicked() const { return somethingTicked_; }
  // The box by its name (CBA_00 ...), or null.
  vcl::TCheckBox* Find(const char* name) const;

  void FormShow();
  void Edit1Change();

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  void Build();
  void ApplyTexts();
  void ItemClick(std::size_t group);
  void GroupClick(std::size_t group);
  void UpdateAll();
  void CheckBoxAllClick();
  void EnableOk();

  bool groupGuard_ = false;
  bool allGuard_ = false;
  bool nameValid_ = false;
  bool somethingTicked_ = false;
};

// The one profile window, made by the main window.
extern TQV_Profile* QV_Profile;
