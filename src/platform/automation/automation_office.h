// The office suite as a converter program (LibreOffice run headless).
//
// Every conversion starts the suite with a private profile of ours, so it
// never attaches to an instance the user has open, never touches the user's
// settings and runs with macros switched off; it writes into a fresh private
// folder, from where the one expected file is moved to the target. Only the
// processes a conversion started are ever ended (on its time-out).
#pragma once
#include <string>

namespace automation {

class OfficeSuite {
 public:
  // program: a path, or a name searched on PATH.
  explicit OfficeSuite(std::string program = "soffice", int timeoutMs = 180000);
  ~OfficeSuite();
  OfficeSuite(const OfficeSuite&) = delete;
  OfficeSuite& operator=(const OfficeSuite&) = delete;

  // Finds the program, makes the private folder and profile and checks that
  // the program answers "--version". True when the suite can be used.
  bool Start();
  bool Started() const { return !folder_.empty(); }
  // The program's path as Start found it.
  const std::string& Program() const { return found_; }
  // Converts the source file (absolute path) with the export filter into
  // the target path; the file type is the target's extension. True when the
  // target was written.
  bool Convert(const std::string& source, const std::string& filter, const std::string& target);
  // Removes the private folder and profile.
  void Stop();
  // The private folder (empty when not started), for tests.
  const std::string& Folder() const { return folder_; }

 private:
  std::string program_;
  int timeoutMs_;
  std::string found_;
  std::string folder_;
};

}  // namespace automation
