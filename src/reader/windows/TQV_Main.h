// The main window. Its members come from several subsystems; each group below
// is owned by the subsystem named in its comment.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/vcl/vcl_forms.h"
#include "platform/vcl/vcl_localize.h"

// Private messages between the program's own windows and threads.
inline constexpr std::uint32_t WM_QV_MAIN_START = vcl::WM_APP + 0x1000;  // start and reading loop
inline constexpr std::uint32_t WM_QV_POOL_RESULTS = vcl::WM_APP + 0x1008;  // worker-pool results

namespace shell {
class DesktopServices;
}

class TQV_Main : public vcl::TForm {
  Q_OBJECT
 public:
  explicit TQV_Main(QWidget* parent = nullptr);
  ~TQV_Main() override;

  // --- Reading window and application shell ---
  // How many times the start message has reached the window.
  int StartMessagesHandled() const { return startMessages_; }

  // The main window's texts by key in the active interface language.
  vcl::TsiLang siLang1{"TQV_Main"};
  // Shows a text of the main window as an error message with one OK button.
  void ShowError(const std::string& key);

 protected:
  void WndProc(vcl::TMessage& message) override;
  void FormShow() override;

 private:
  void HandleStart();

  int startMessages_ = 0;
  // Clipboard and global hot keys belong to the main window's lifetime.
  std::unique_ptr<shell::DesktopServices> desktop_;
};

// The one main window of the process (null before it is made and after it goes).
extern TQV_Main* QV_Main;
