// Holding off the screensaver and sleep where the desktop has no bus: the
// reader goes on at once and holds nothing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/shell/shell_inhibit.h"

namespace {

TEST(ReadingInhibitor, WithoutABusNothingIsHeldAndNothingWaits) {
  shell::ReadingInhibitor inhibitor;
  QElapsedTimer t;
  t.start();
  inhibitor.Hold(true);
  EXPECT_TRUE(inhibitor.Held());
  EXPECT_FALSE(inhibitor.ScreensaverHeld());
  EXPECT_FALSE(inhibitor.SleepHeld());
  inhibitor.Hold(true);  // a second start changes nothing
  inhibitor.Hold(false);
  EXPECT_FALSE(inhibitor.Held());
  EXPECT_LT(t.elapsed(), 2000) << "a missing bus must not hold the reading loop up";
}

}  // namespace

int main(int argc, char** argv) {
  // No session bus, and a system bus that is not there.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/velloquintarium-test-bus", 1);
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
