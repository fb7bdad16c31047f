// Reading the streams of a built book for the builder's tests.
#include "../library/library_test_util.h"
#include "XELWideString.h"

namespace buildertest {

librarytest::Bytes Stream(const XELWideString& path, const std::u16string& name) {
  return librarytest::ReadStream(win::Utf16ToUtf8(std::u16string(path.View())), name);
}

}  // namespace buildertest
