// Option trees stored in a container stream.
#include <gtest/gtest.h>

#include "XEL_Options.h"
#include "container_test_util.h"

using namespace containertest;

namespace {

TEST(ContainerOptions, TreeRoundTripsThroughAStream) {
  TempDir dir;
  std::string path = dir.File("o.qlb");
  std::uint64_t end = 0;
  {
    Box b(true);
    b.Create(path);
    XELOpt tree;
    tree.SetInt(3, -17);
    tree.SetText(40, XELWideString::FromWChars(u"Title"));
    tree.FindOrAdd(2049)->SetInt(5, 99);
    XELContainerOpenedFile* f = b.c.CreateFile(u"Options", u"", 1, b.security);
    f->WriteDWord(0x12345678, 0);  // a head of the caller's before the tree
    end = XELOpt::WriteToContainer(tree, *f, 4);
    EXPECT_GT(end, 4u);
    b.c.CloseFile(f);
  }
  Box r(true);
  r.Open(path);
  XELContainerOpenedFile* f = r.c.OpenFile(u"Options", u"", r.security);
  EXPECT_EQ(f->Size(), end);
  XELOpt back;
  XELOpt::ReadFromContainer(back, *f, 4);
  EXPECT_EQ(back.GetInt(3, 0), -17);
  EXPECT_EQ(XELWideString::ToWideString(back.GetText(40, XELWideString())), u"Title");
  EXPECT_EQ(back.FindOrAdd(2049)->GetInt(5, 0), 99);
  // The same tree without its last byte runs out of stream: an error with
  // the container adapter's line, not a read past the stream.
  Bytes form(end - 4);
  f->Read(form.data(), static_cast<std::int32_t>(form.size()), 4);
  form.pop_back();
  r.Put(u"Cut", form);
  XELContainerOpenedFile* cut = r.c.OpenFile(u"Cut", u"", r.security);
  XELOpt shortTree;
  try {
    XELOpt::ReadFromContainer(shortTree, *cut, 0);
    ADD_FAILURE() << "no error";
  } catch (const XELOptError& e) {
    EXPECT_EQ(e.Line(), kXELOptLineContainer);
  }
  r.c.CloseFile(cut);
  r.c.CloseFile(f);
}

}  // namespace
