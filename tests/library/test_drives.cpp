// The drive list from a mount table of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "XEL_Drives.h"
#include "library_test_util.h"

using namespace librarytest;

namespace {

// Follows the next links from first and flattens each item to "path = name", so one vector
// comparison checks paths, display names and order together.
std::vector<std::u16string> Places(const XELShellDrives& drives) {
  std::vector<std::u16string> out;
  for (XELShellDrivesItem* d = drives.first; d != nullptr; d = d->next)
    out.push_back(std::u16string(d->path.View()) + u" = " + std::u16string(d->displayName.View()));
  return out;
}

}  // namespace

TEST(ShellDrives, RootHomeAndRealMountsOnce) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("labels"));
  std::filesystem::create_directories(dir.File("dev"));
  // Plain files take the place of device nodes; the label links below point at them, and the mount
  // table names the same paths as its devices.
  std::ofstream(dir.File("dev/sdb1")).put('x');
  std::ofstream(dir.File("dev/sda1")).put('x');
  // The link name holds a literal backslash followed by x20, the escape for a space in a label,
  // which is expected to show as "My Stick".
  std::filesystem::create_symlink(dir.File("dev/sdb1"), dir.File("labels/My\\x20Stick"));
  // Only this link can give the root the name "system"; with no label the root shows as "/", as
  // the next test expects.
  std::filesystem::create_symlink(dir.File("dev/sda1"), dir.File("labels/system"));
  {
    std::ofstream table(dir.File("mounts"));
    // Fields are device, mount point, type and options. The \040 in a mount point is an octal
    // escape for a space. The proc, sysfs, tmpfs and devpts rows and the broken line must add
    // nothing to the list.
    table << dir.File("dev/sda1") << " / ext4 rw,relatime 0 0\n"
          << "proc /proc proc rw 0 0\n"
          << "sysfs /sys sysfs rw 0 0\n"
          << "tmpfs /run tmpfs rw 0 0\n"
          << "devpts /dev/pts devpts rw 0 0\n"
          << dir.File("dev/sdb1") << " /media/user/My\\040Stick vfat rw 0 0\n"
          << "/dev/sdc1 /mnt/books/ ext4 rw 0 0\n"
          << "/dev/sdc1 /mnt/books ext4 rw 0 0\n"  // mounted twice: listed once
          << "server:/export /home/user/net nfs rw 0 0\n"
          << "broken line\n";
  }
  XELShellDrives drives;
  drives.mountTablePath = dir.File("mounts");
  drives.labelFolder = dir.File("labels");
  drives.homeFolder = "/home/user";
  drives.Fill();
  // Root comes first, then home, then the mounts in table order. Each path ends in one slash,
  // which makes /mnt/books/ and /mnt/books the same place.
  const std::vector<std::u16string> expected = {
      u"/ = system",          u"/home/user/ = user",    u"/media/user/My Stick/ = My Stick",
      u"/mnt/books/ = books", u"/home/user/net/ = net",
  };
  EXPECT_EQ(Places(drives), expected);
  drives.Fill();
  EXPECT_EQ(Places(drives), expected) << "filling again replaces the list";
  EXPECT_EQ(drives.count, 5);
  for (XELShellDrivesItem* d = drives.first; d != nullptr; d = d->next) EXPECT_EQ(d->owner, &drives);
}

TEST(ShellDrives, WithoutAMountTableRootAndHomeRemain) {
  TempDir dir;
  XELShellDrives drives;
  drives.mountTablePath = dir.File("no-such-table");
  drives.labelFolder = dir.File("no-labels");
  // The trailing slash must neither be doubled in the path nor leave the display name empty: the
  // name is still "reader".
  drives.homeFolder = "/home/reader/";
  drives.Fill();
  EXPECT_EQ(Places(drives), (std::vector<std::u16string>{u"/ = /", u"/home/reader/ = reader"}));
  drives.Clear();
  EXPECT_EQ(drives.first, nullptr);
  EXPECT_EQ(drives.count, 0);
}

TEST(ShellDrives, ThisMachineListsTheRootFirst) {
  XELShellDrives drives;
  drives.Fill();
  ASSERT_NE(drives.first, nullptr);
  EXPECT_EQ(drives.first->path.View(), u"/");
  for (XELShellDrivesItem* d = drives.first; d != nullptr; d = d->next) {
    // Stops here on an empty path, since Length() - 1 below would index outside it.
    ASSERT_FALSE(d->path.IsEmpty());
    EXPECT_EQ(d->path[d->path.Length() - 1], u'/');
    EXPECT_NE(d->path.View().substr(0, 6), u"/proc/");
  }
}

// Mount points whose names differ only in Latin-1 bytes (no UTF-8) show the
// same text after conversion: the list shows that text once, never twice.
TEST(ShellDrives, Latin1TwinsNeverShowTheSameTextTwice) {
  TempDir dir;
  {
    std::ofstream table(dir.File("mounts"), std::ios::binary);
    // A lone E9 or E8 byte is not valid UTF-8, so both become U+FFFD. Octal 351 is 233, or E9
    // again. Three rows therefore collapse into one entry, while C3 A9 decodes to U+00E9 and stays
    // separate.
    table << "/dev/sdd1 /media/caf\xE9 vfat rw 0 0\n"
          << "/dev/sde1 /media/caf\xE8 vfat rw 0 0\n"
          << "/dev/sdf1 /media/caf\\351 vfat rw 0 0\n"      // the first again, escaped
          << "/dev/sdg1 /media/caf\xC3\xA9 vfat rw 0 0\n";  // UTF-8: another name
  }
  XELShellDrives drives;
  drives.mountTablePath = dir.File("mounts");
  drives.labelFolder = dir.File("no-labels");
  drives.homeFolder = "/home/reader";
  drives.Fill();
  std::vector<std::u16string> shown = Places(drives);
  const std::vector<std::u16string> expected = {u"/ = /", u"/home/reader/ = reader", u"/media/caf\uFFFD/ = caf\uFFFD",
                                                u"/media/caf\u00E9/ = caf\u00E9"};
  EXPECT_EQ(shown, expected);
  // adjacent_find compares neighbours only, so equal texts must first be sorted next to each
  // other.
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end());
}
