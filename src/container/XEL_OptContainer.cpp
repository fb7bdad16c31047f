// The option-tree adapters for a stream of a book container: the tree's
// binary form read from and written to an opened stream at a position, with
// the stream's size as the bound of every read.
#include "XEL_Compress.h"
#include "XEL_Options.h"

namespace {

class ContainerAccess final : public XELOptRandomAccess {
 public:
  explicit ContainerAccess(XELContainerOpenedFile& file) : file_(file) {}
  std::uint64_t Size() override { return file_.Size(); }
  void ReadAt(std::uint64_t position, void* buffer, std::uint32_t count) override {
    if (count != 0) file_.Read(buffer, static_cast<std::int32_t>(count), static_cast<std::int64_t>(position));
  }
  void WriteAt(std::uint64_t position, const void* bytes, std::uint32_t count) override {
    if (count != 0) file_.Write(bytes, static_cast<std::int32_t>(count), static_cast<std::int64_t>(position));
  }

 private:
  XELContainerOpenedFile& file_;
};

}  // namespace

std::uint64_t XELOpt::WriteToContainer(XELOpt& tree, XELContainerOpenedFile& file, std::uint32_t position) {
  ContainerAccess access(file);
  return WriteTo(tree, access, position);
}

void XELOpt::ReadFromContainer(XELOpt& tree, XELContainerOpenedFile& file, std::uint32_t position) {
  ContainerAccess access(file);
  ReadFrom(tree, access, position, kXELOptLineContainer, false);
}
