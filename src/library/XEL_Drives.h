// The places of the computer that hold files, for the file-open dialog:
// the root folder, the home folder and every mounted file system that is
// not a kernel or memory file system, each with a display name.
#pragma once
#include <string>

#include "XELListItem.h"
#include "XELWideString.h"

class XELShellDrivesItem : public XELOwnedItem<XELShellDrivesItem> {
 public:
  ~XELShellDrivesItem() { Detach(); }
  XELWideString path;         // never empty; ends in "/"
  XELWideString displayName;  // the volume label or the last path part; may be empty
};

class XELShellDrives : public XELOwnedList<XELShellDrivesItem> {
 public:
  XELShellDrives() = default;
  ~XELShellDrives() { Clear(); }
  XELShellDrives(const XELShellDrives&) = delete;
  XELShellDrives& operator=(const XELShellDrives&) = delete;

  // Clears the list and fills it anew: "/", the home folder, then the mount
  // points of the mount table in its order, each place once. An unreadable
  // mount table leaves the first two.
  void Fill();
  // Frees every entry, the last first.
  void Clear() {
    while (last != nullptr) delete last;
  }

  // Where Fill looks; tests point these at files of their own.
  std::string mountTablePath = "/proc/self/mounts";
  std::string labelFolder = "/dev/disk/by-label";  // links named by label to the devices
  // The home folder; empty: $HOME.
  std::string homeFolder;
};
