// Crash safety: a change to a book is cut short after every single byte it
// writes (the power goes), or one of its file calls fails; the book must
// then open with every stream as it was before the change or as it is after
// it, never anything else. A failed call without a crash may leave a
// change half done, but never a stream that does not read back.
#include <gtest/gtest.h>

#include "container_test_util.h"
#include "win_file_fault.h"

using namespace containertest;

namespace {

class ContainerCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keep one user of each pair table alive so that the many opens below
    // share them instead of building them again.
    digestKeeper_.SetSeed(kSeed);
    securityKeeper_.SetSeedArrayBytes(KeyTable().data(), KeyTable().size());
    path_ = dir_.File("book.qlb");
    {
      Box b(true);
      b.Create(path_, 1);
      b.Put(u"Text", Text(3000, 1));
      b.Put(u"Pic", Noise(600, 2), 0, u"Images");
      b.Put(u"Gone", Text(400, 3));
    }
    before_ = ReadFile(path_);
    beforeStreams_ = ReadStreams();
    Change();
    afterStreams_ = ReadStreams();
    ASSERT_NE(beforeStreams_, afterStreams_);
  }

  // The change under test: a few bytes inside a stream, a new stream, and a
  // stream emptied (its old blocks become free space).
  void Change() {
    Box b(true);
    b.Open(path_);
    XELContainerOpenedFile* f = b.c.OpenFile(u"Text", u"", b.security);
    f->Write("CHANGED", 7, 100);
    b.c.CloseFile(f);
    b.Put(u"New", Text(500, 9));
    b.Put(u"Gone", {});
    b.c.Close();
  }

  Streams ReadStreams() {
    Box r(true);
    r.Open(path_, /*readOnly*/ true);
    return r.All();
  }

  void ExpectBeforeOrAfter(const std::string& what) {
    Streams got;
    try {
      got = ReadStreams();
    } catch (const XELContainerError& e) {
      ADD_FAILURE() << what << ": the book does not open: line " << e.Line();
      return;
    }
    EXPECT_TRUE(got == beforeStreams_ || got == afterStreams_) << what;
  }

  TempDir dir_;
  std::string path_;
  Bytes before_;
  Streams beforeStreams_, afterStreams_;
  XELCrypt digestKeeper_, securityKeeper_;
};

TEST_F(ContainerCrash, PowerLossAfterEveryByteLeavesBeforeOrAfter) {
  std::int64_t total = 0;
  {
    WriteFile(path_, before_);
    win::FaultyFileSystem faults;
    win::ScopedFileSystem use(faults);
    Change();
    total = faults.BytesWritten();
  }
  ASSERT_GT(total, 100);
  for (std::int64_t cut = 0; cut < total; ++cut) {
    WriteFile(path_, before_);
    {
      win::FaultyFileSystem faults;
      win::ScopedFileSystem use(faults);
      faults.CutAfterBytes(cut);
      try {
        Change();
      } catch (const XELContainerError&) {
      }
      ASSERT_TRUE(faults.Fired()) << cut;
    }
    ExpectBeforeOrAfter("cut after " + std::to_string(cut) + " bytes");
    if (HasFailure()) return;
    if (cut % 97 == 0) {
      // The book keeps working after the crash: a new change lands, and a
      // torn end of the file is cut away by it.
      {
        Box b(true);
        b.Open(path_);
        b.Put(u"Later", Text(200, 4));
      }
      Box r(true);
      r.Open(path_, true);
      EXPECT_EQ(r.Get(u"Later"), Text(200, 4));
      Streams got = r.All();
      got.erase({u"", u"Later"});
      EXPECT_TRUE(got == beforeStreams_ || got == afterStreams_) << cut;
    }
  }
}

TEST_F(ContainerCrash, AFailedFileCallLeavesBeforeOrAfter) {
  for (std::int64_t n = 1;; ++n) {
    WriteFile(path_, before_);
    bool fired = false;
    {
      win::FaultyFileSystem faults;
      win::ScopedFileSystem use(faults);
      faults.CountOnly(win::FaultyFileSystem::kChanges | win::FaultyFileSystem::kSeek | win::FaultyFileSystem::kRead);
      faults.FailCall(n);
      try {
        Change();
      } catch (const XELContainerError&) {
      }
      fired = faults.Fired();
    }
    // The change stopped at its first error and the container stored what
    // it had reached when it was closed: every stream must still read back
    // whole, as it was before or as it is after.
    Streams got;
    try {
      got = ReadStreams();
    } catch (const XELContainerError& e) {
      FAIL() << "call " << n << " failed: the book does not open: line " << e.Line();
    }
    for (const auto& [key, data] : got) {
      auto b = beforeStreams_.find(key);
      auto a = afterStreams_.find(key);
      EXPECT_TRUE((b != beforeStreams_.end() && b->second == data) || (a != afterStreams_.end() && a->second == data))
          << "call " << n;
    }
    if (HasFailure() || !fired) return;
  }
}

}  // namespace
