// Random edits of a few streams checked against a plain copy of their
// bytes: rewrites that grow and shrink clusters, re-created and emptied
// streams, flushes, reopenings and a small cache, so that the space
// allocator's runs are reused in every way. Any overlap of runs shows up as
// a stream that reads back wrong (or a layout error at the next open).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "container_test_util.h"

using namespace containertest;

namespace {

TEST(ContainerSoak, RandomEditsMatchAPlainCopy) {
  TempDir dir;
  std::string path = dir.File("soak.qlb");
  // XEL_SOAK_SEED picks another run when hunting a fault by hand.
  const char* seed = std::getenv("XEL_SOAK_SEED");
  std::mt19937 rng(seed != nullptr ? static_cast<unsigned>(std::atoi(seed)) : 20261214u);
  const std::u16string names[] = {u"A", u"B", u"C", u"D"};
  Streams model;
  auto box = std::make_unique<Box>(true);
  box->Create(path, 1, 150000);
  for (int step = 0; step < 300; ++step) {
    const std::u16string& name = names[rng() % 4];
    Bytes& content = model[{u"", name}];
    switch (rng() % 8) {
      case 0: {  // re-create with new content, compressible or not
        std::size_t n = rng() % 3 == 0 ? 0 : rng() % 250000;
        content = rng() % 2 ? Text(n, rng()) : Noise(n, rng());
        box->Put(name, content, static_cast<std::uint8_t>(rng() % 3));
        break;
      }
      case 1:
      case 2:
      case 3: {  // overwrite or append a piece
        if (!box->c.FileExists(name, u"")) break;
        std::size_t at = content.empty() ? 0 : rng() % (content.size() + 1);
        Bytes piece = rng() % 2 ? Noise(1 + rng() % 5000, rng()) : Text(1 + rng() % 5000, rng());
        XELContainerOpenedFile* f = box->c.OpenFile(name, u"", box->security);
        f->Write(piece.data(), static_cast<std::int32_t>(piece.size()), static_cast<std::int64_t>(at));
        box->c.CloseFile(f);
        if (content.size() < at + piece.size()) content.resize(at + piece.size());
        std::copy(piece.begin(), piece.end(), content.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      }
      case 4:
        box->c.Flush();
        break;
      case 5: {  // reopen
        box.reset();
        box = std::make_unique<Box>(true);
        box->Open(path, false, 150000);
        break;
      }
      default: {  // read back a random stream whole
        if (!box->c.FileExists(name, u"")) break;
        ASSERT_EQ(box->Get(name), content) << "step " << step;
        break;
      }
    }
  }
  box.reset();
  Box r(true);
  r.Open(path, true);
  for (auto it = model.begin(); it != model.end();)
    it = r.c.FileExists(it->first.second, u"") ? std::next(it) : model.erase(it);
  EXPECT_EQ(r.All(), model);
}

}  // namespace
