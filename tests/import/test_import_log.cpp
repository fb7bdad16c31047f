// The import log file and the whole-file reader with its size checks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "import_test_util.h"

using namespace importtest;

namespace {

std::string Utf16Le(const std::u16string& s) {
  std::string out;
  for (char16_t u : s) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

// A sparse file of the size: no disk blocks, whatever its length.
bool MakeSparse(const std::string& path, std::int64_t size) {
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  if (fd < 0) return false;
  const bool ok = ::ftruncate(fd, size) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

TEST(ImportLog, FileStartsWithMarkAndHoldsUtf16LinesWithCrLf) {
  Fixture f;
  const std::string log = f.Book("LogImport.txt");
  f.pipeline.Log.LogLine(XELWideString(u"ERROR: File not found - /a/\u0416.txt"), true);
  EXPECT_EQ(FileText(log), "\xFF\xFE" + Utf16Le(u"ERROR: File not found - /a/\u0416.txt\r\n"));
  // The second line is appended without a second mark; an informational
  // line is shown and written but is no error.
  f.pipeline.Log.ErrorsLogged = false;
  f.pipeline.Log.LogLine(XELWideString(u"Loaded language module - x.lng"), false);
  EXPECT_EQ(FileText(log), "\xFF\xFE" + Utf16Le(u"ERROR: File not found - /a/\u0416.txt\r\n") +
                               Utf16Le(u"Loaded language module - x.lng\r\n"));
  EXPECT_FALSE(f.pipeline.Log.ErrorsLogged);
  EXPECT_EQ(f.lines.size(), 2u);

  // An existing empty log file gets the mark before its first line.
  WriteFile(log, {});
  f.pipeline.Log.LogKey("ErrFile2", W("/b"));
  EXPECT_EQ(FileText(log), "\xFF\xFE" + Utf16Le(u"ERROR: File too large - /b\r\n"));
  EXPECT_TRUE(f.pipeline.Log.ErrorsLogged);
}

TEST(ImportLog, UnwritableLogFileStillShowsTheLine) {
  Fixture f;
  std::filesystem::create_directories(f.Book("LogImport.txt"));  // a folder of that name
  f.pipeline.Log.LogLine(XELWideString(u"line"), true);
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0], u"line");
  EXPECT_TRUE(f.pipeline.Log.ErrorsLogged);
}

TEST(ImportLog, ReadWholeFile) {
  Fixture f;
  XELMem buffer;
  // A small file is read whole, without a line.
  WriteFile(f.Src("a.txt"), Bytes{'a', 'b', 'c'});
  EXPECT_FALSE(f.pipeline.Log.ReadWholeFile(W(f.Src("a.txt")), buffer));
  ASSERT_EQ(buffer.Size(), 3u);
  EXPECT_EQ(buffer.Data()[2], 'c');
  EXPECT_TRUE(f.lines.empty());

  // An empty file gives no data and no line.
  WriteFile(f.Src("empty.txt"), {});
  EXPECT_TRUE(f.pipeline.Log.ReadWholeFile(W(f.Src("empty.txt")), buffer));
  EXPECT_TRUE(f.lines.empty());
  EXPECT_FALSE(f.pipeline.Log.ErrorsLogged);

  EXPECT_TRUE(f.pipeline.Log.ReadWholeFile(W(f.Src("missing.txt")), buffer));
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0], u"ERROR: File not found - " + win::Utf8ToUtf16(f.Src("missing.txt")));
}

TEST(ImportLog, OneGibibyteIsTooLarge) {
  // The boundary itself, without reading a gigabyte.
  EXPECT_TRUE(XELImportSizeAccepted(1073741823));
  EXPECT_FALSE(XELImportSizeAccepted(1073741824));
  EXPECT_FALSE(XELImportSizeAccepted(-1));
  EXPECT_TRUE(XELImportSizeAccepted(1));

  Fixture f;
  XELMem buffer;
  for (const std::int64_t size : {std::int64_t{1} << 30, (std::int64_t{4} << 30) + 3}) {
    const std::string path = f.Src("big.txt");
    if (!MakeSparse(path, size)) GTEST_SKIP() << "no sparse files here";
    f.lines.clear();
    EXPECT_TRUE(f.pipeline.Log.ReadWholeFile(W(path), buffer)) << size;
    ASSERT_EQ(f.lines.size(), 1u) << size;
    EXPECT_EQ(f.lines[0], u"ERROR: File too large - " + win::Utf8ToUtf16(path));
    EXPECT_EQ(buffer.Size(), 0u);
  }
}
