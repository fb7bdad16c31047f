// The recycle bin of the desktop: the freedesktop.org trash. Items keep a
// .trashinfo record (original path, deletion date), so the file manager can
// restore them. Nothing is ever deleted for good here: when no trash can take
// the item, it stays where it is and the call fails.
#pragma once
#include <string>

namespace win {

// The home trash: $XDG_DATA_HOME/Trash (default ~/.local/share/Trash).
std::string HomeTrashFolder();

// Moves a file, folder or link into the trash of its file system: the home
// trash when the item lives on the same file system, else
// <mount point>/.Trash-<uid>. True on success.
bool MoveToTrash(const std::string& path);

}  // namespace win
