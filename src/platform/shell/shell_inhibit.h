// Holding off the screensaver and system sleep while the text moves by
// itself: the desktop's screensaver inhibitor on the session bus and the
// login manager's idle and sleep inhibitor on the system bus. Where a bus or
// a service is missing nothing is held and nothing is reported: the reader
// works the same, only the desktop may dim.
#pragma once
#include <cstdint>
#include <memory>

namespace shell {

class ReadingInhibitor {
 public:
  ReadingInhibitor();
  ~ReadingInhibitor();
  ReadingInhibitor(const ReadingInhibitor&) = delete;
  ReadingInhibitor& operator=(const ReadingInhibitor&) = delete;

  // Takes both inhibitors (true) or gives them back (false); repeated calls
  // with the same value do nothing.
  void Hold(bool on);
  bool Held() const { return held_; }
  // Which of the two the desktop granted while held.
  bool ScreensaverHeld() const { return screensaverCookie_ != 0; }
  bool SleepHeld() const { return sleepFd_ >= 0; }

 private:
  bool held_ = false;
  std::uint32_t screensaverCookie_ = 0;
  int sleepFd_ = -1;
};

}  // namespace shell
