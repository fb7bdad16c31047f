// Where the program and its data live, and its private temporary folder.
// Paths are UTF-8 here, with "/" separators and no trailing "/".
#pragma once
#include <string>

namespace win {

// The folder of the running executable.
std::string ProgramFolder();

// $XDG_DATA_HOME/velloquintarium (default ~/.local/share/velloquintarium).
// Not created here.
std::string UserDataFolder();

// True when the folder exists and the process may create files in it.
bool IsWritableFolder(const std::string& path);

// The program folder when it is writable (a portable copy), otherwise the
// per-user data folder (an installed program). Error.log and the default data
// folder live here.
std::string DefaultDataFolder();

// Creates every missing folder of the path with mode 0755; true when it exists
// afterwards.
bool CreateFolderTree(const std::string& path);

// Removes a file or a folder with everything below it; symbolic links are
// removed, never followed. True when nothing is left.
bool RemoveTree(const std::string& path);

// A private temporary folder (mode 0700, made by mkdtemp under $TMPDIR or
// /tmp), removed with its content when the object goes.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "velloquintarium");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Empty when the folder could not be made.
  const std::string& Path() const { return path_; }
  bool Valid() const { return !path_.empty(); }
  // Removes the folder now (also done by the destructor).
  void Remove();

 private:
  std::string path_;
};

}  // namespace win
