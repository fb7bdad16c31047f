/*
 * Runs the office suite once per conversion, inside a private folder that holds a profile with
 * macros disabled. Start builds that folder and checks that the program runs; Convert lets the
 * suite write into a fresh subfolder and moves the result to the target; Stop removes the whole
 * folder. The folder's path is the shared state: while it is empty Convert returns false, so Start
 * has to succeed first.
 */
#include "automation_office.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>
#include <vector>

#include "automation_process.h"
#include "platform/win/win_folders.h"

namespace automation {

namespace {

// The profile's settings: macros are never run (highest security level and
// execution disabled), whatever a document carries.
constexpr const char* kProfileSettings =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop oor:name=\"MacroSecurityLevel\" "
    "oor:op=\"fuse\"><value>3</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop oor:name=\"DisableMacrosExecution\" "
    "oor:op=\"fuse\"><value>true</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" "
    "oor:op=\"fuse\"><value>false</value></prop></item>\n"
    "</oor:items>\n";

constexpr int kVersionTimeoutMs = 60000;

// The name without folder and last extension.
std::string Stem(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A leading dot is part of the name: ".rtf" stays whole, while "a.b.rtf" becomes "a.b".
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// The last extension, its ASCII letters in lower case: "/x/A.DOC" gives "doc". A dot before the
// last slash belongs to a folder, so "/a.b/file" gives an empty result.
std::string Extension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

}  // namespace

OfficeSuite::OfficeSuite(std::string program, int timeoutMs) : program_(std::move(program)), timeoutMs_(timeoutMs) {}

OfficeSuite::~OfficeSuite() {
  Stop();
}

bool OfficeSuite::Start() {
  if (Started()) return true;
  found_ = FindProgram(program_);
  if (found_.empty()) return false;
  const std::string folder = MakePrivateFolder("velloquintarium-office-");
  if (folder.empty()) return false;
  const std::string user = folder + "/profile/user";
  bool ready = win::CreateFolderTree(user);
  if (ready) {
    std::ofstream settings(user + "/registrymodifications.xcu", std::ios::binary);
    settings << kProfileSettings;
    ready = static_cast<bool>(settings);
  }
  if (ready) ready = RunProcess({found_, "--version"}, kVersionTimeoutMs).Succeeded();
  if (!ready) {
    win::RemoveTree(folder);
    return false;
  }
  // Set last, because Started() tests this member: a failed step above leaves the suite unstarted,
  // and a later Start tries again.
  folder_ = folder;
  return true;
}

bool OfficeSuite::Convert(const std::string& source, const std::string& filter, const std::string& target) {
  if (!Started() || source.empty() || source[0] != '/') return false;
  const std::string ext = Extension(target);
  if (ext.empty()) return false;
  const std::string out = MakePrivateFolderIn(folder_ + "/out-");
  if (out.empty()) return false;
  // Each element reaches the suite as one argument, so "rtf:Rich Text Format" needs no quoting.
  const std::vector<std::string> argv = {found_,          "-env:UserInstallation=" + FileUrl(folder_ + "/profile"),
                                         "--headless",    "--invisible",
                                         "--nologo",      "--norestore",
                                         "--nolockcheck", "--nodefault",
                                         "--convert-to",  filter.empty() ? ext : ext + ":" + filter,
                                         "--outdir",      out,
                                         source};
  const ProcessResult run = RunProcess(argv, timeoutMs_);
  bool written = false;
  // The exit code is not consulted; a non-empty file under the expected name decides. That name
  // joins the source's stem and the target's extension: "/in/a.b.rtf" with target "/out/x.DOC" is
  // looked for as "a.b.doc".
  if (run.started && !run.timedOut) {
    const std::string produced = out + "/" + Stem(source) + "." + ext;
    if (NonEmptyFile(produced)) written = MoveFile(produced, target);
  }
  win::RemoveTree(out);
  return written;
}

void OfficeSuite::Stop() {
  // An empty path means there is nothing to remove, so the destructor can follow an explicit Stop.
  if (folder_.empty()) return;
  win::RemoveTree(folder_);
  folder_.clear();
}

}  // namespace automation
