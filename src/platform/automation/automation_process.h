// Running a helper program: an argument list handed to the program as it
// stands (no shell ever reads it, so a file name cannot become a command),
// standard input from /dev/null, its output dropped, in a process group of
// its own so that a time-out ends the program and everything it started.
#pragma once
#include <string>
#include <vector>

namespace automation {

struct ProcessResult {
  bool started = false;   // the program could be run at all
  bool timedOut = false;  // ended by the time-out (the group was killed)
  int exitCode = -1;      // its exit status; -1 when it did not exit normally
  bool Succeeded() const { return started && !timedOut && exitCode == 0; }
};

// Runs argv[0] (a path, or a name searched on PATH) with the arguments and
// waits for it, at most timeoutMs milliseconds.
ProcessResult RunProcess(const std::vector<std::string>& argv, int timeoutMs);

// The full path of an executable program: a name with a "/" as it is, else
// the first match on PATH; empty when there is none.
std::string FindProgram(const std::string& name);

// The file URL of an absolute path: every byte outside the unreserved
// characters and "/" is percent-encoded, so spaces, "%", "#" and non-ASCII
// names reach the program intact.
std::string FileUrl(const std::string& path);

// A new private folder (mode 0700) named by the pattern and six random
// characters: MakePrivateFolder under the temporary folder ($TMPDIR or
// /tmp), MakePrivateFolderIn at the pattern as given. Empty on failure.
std::string MakePrivateFolder(const std::string& name);
std::string MakePrivateFolderIn(const std::string& pattern);

// Moves a file, across file systems too (copied, then removed). True when
// the target holds it.
bool MoveFile(const std::string& from, const std::string& to);

// The regular file exists and is not empty.
bool NonEmptyFile(const std::string& path);

}  // namespace automation
