// Secured blocks: scrambling with the salt and its inverse.
#include <gtest/gtest.h>

#include "container_test_util.h"

using namespace containertest;

namespace {

TEST(ContainerSecurity, UnscrambleRestoresEveryLengthAndBlockSize) {
  XELContainer c;
  XELContainerSecurity* small = c.AddSecurityFromTable(KeyTable().data(), KeyTable().size(), 16);
  XELContainerSecurity* book = c.AddSecurityFromTable(KeyTable().data(), KeyTable().size(), 256);
  XELContainerSecurity* tiny = c.AddSecurityFromTable(KeyTable().data(), KeyTable().size(), 4);
  for (XELContainerSecurity* s : {small, book, tiny}) {
    for (std::uint32_t length : {8u, 9u, 28u, 31u, 32u, 33u, 255u, 511u, 512u, 513u, 600u, 1000u, 4099u}) {
      Bytes data = Noise(length, length);
      Bytes work = data;
      s->Scramble(work.data(), length);
      EXPECT_NE(work, data) << length;
      s->Unscramble(work.data(), length);
      EXPECT_EQ(work, data) << "length " << length << " block " << s->BlockSize();
    }
  }
}

TEST(ContainerSecurity, TheSaltReachesEveryFullBlock) {
  XELContainer c;
  XELContainerSecurity* a = c.AddSecurityFromTable(KeyTable().data(), KeyTable().size(), 256);
  XELContainerSecurity* b = c.AddSecurityFromTable(KeyTable().data(), KeyTable().size(), 256);
  // 600 bytes: one XORed block [0, 256) and a 344-byte tail. Equal data with
  // another salt differs in both parts; the same salt gives the same bytes
  // under two securities built alike.
  Bytes one = Text(600), two = Text(600);
  two[599] ^= 1;  // the salt's last byte
  Bytes same = one;
  a->Scramble(one.data(), 600);
  b->Scramble(same.data(), 600);
  a->Scramble(two.data(), 600);
  EXPECT_EQ(one, same);
  EXPECT_NE(Bytes(one.begin(), one.begin() + 256), Bytes(two.begin(), two.begin() + 256));
  EXPECT_NE(Bytes(one.begin() + 256, one.end()), Bytes(two.begin() + 256, two.end()));
  // Below two blocks (the 28-byte trailer) the buffer is one piece: a salt
  // change alters it, and it still unscrambles.
  Bytes t1 = Text(28), t2 = t1;
  a->Scramble(t1.data(), 28);
  a->Unscramble(t1.data(), 28);
  EXPECT_EQ(t1, t2);
}

}  // namespace
