// A built book as the rest of the program meets it: filed by the library from
// its "PubInfo" record and opened by the reader with its text, paragraphs,
// pictures, headings and links.
#include <gtest/gtest.h>

#include <filesystem>

#include "../library/library_test_util.h"
#include "XEL_BookStreams.h"
#include "XEL_BuildStreams.h"
#include "XEL_ReaderBook.h"
#include "XEL_TextAtom.h"
#include "book_builder_story.h"
#include "platform/win/win_file_fault.h"

using librarytest::Bytes;
using librarytest::TempDir;

TEST(BookBuilderReader, TheBuiltBookOpensWithItsTextPicturesHeadingsAndLinks) {
  TempDir dir;
  const XELWideString folder = dir.Wide("");
  const XELWideString path = buildertest::BuildStoryBook(folder);
  ASSERT_FALSE(path.IsEmpty());
  const Bytes& png = buildertest::StoryPicture();

  XELLibrary library;
  new XELLibraryCollection(library, XELLibraryCollection::kMain, XELWideString(u"Main"));
  library.booksFolder = folder;
  XELLibraryFile* record = library.AddBookFile(path);
  ASSERT_NE(record, nullptr);
  ASSERT_FALSE(record->missing);
  EXPECT_EQ(record->fileName, XELWideString(u"story.txt"));
  EXPECT_EQ(record->letterCountText, "29");
  EXPECT_TRUE(record->noAuthorTitle);

  XELRenderParag engine;
  XELReaderBook reader(engine);
  ASSERT_EQ(reader.Open(*record, {}), XELOpenBookResult::Opened);
  ASSERT_EQ(reader.paragraphIndex.count, 5);
  EXPECT_EQ(reader.lineIndex.count, 5);
  EXPECT_EQ(reader.paragraphIndex.PositionAt(4), static_cast<std::int64_t>(reader.textSize));
  ASSERT_EQ(reader.pictures.count, 1);
  XELImageListObject* picture = reader.pictures.BuildIndex()[0];
  EXPECT_EQ(picture->name, XELWideString(u"cover.png"));
  EXPECT_EQ(picture->kind, 2);
  EXPECT_EQ(picture->size, png.size());
  Bytes stored(png.size());
  reader.imagesStream->Read(stored.data(), static_cast<std::int32_t>(stored.size()),
                            static_cast<std::int64_t>(picture->position));
  EXPECT_EQ(stored, png);

  const XELOpt* headings = reader.options.Find(kBuildOptHeadings);
  ASSERT_NE(headings, nullptr);
  ASSERT_NE(headings->Find(0), nullptr);
  EXPECT_EQ(headings->Find(0)->AsInt(), 2);
  EXPECT_EQ(reader.options.GetInt(kBuildOptScrollTextFormat, -1), 0);

  // The paragraphs as the reader walks them: texts, spaces, styles, objects.
  std::vector<std::u16string> paragraphs(1);
  std::vector<std::pair<std::int32_t, std::uint32_t>> objects;  // type, value
  std::vector<std::int32_t> styles;
  XELTextAtomRead atoms(reader.textStream, 0, static_cast<std::int64_t>(reader.textSize), &reader.paragraphIndex);
  for (std::int32_t kind; (kind = atoms.Next(false)) != kAtomNone;) {
    if (kind == kAtomText) paragraphs.back() += atoms.text.View();
    if (kind == kAtomSpaces) paragraphs.back().append(static_cast<std::size_t>(atoms.countOrLength), u' ');
    if (kind == kAtomParagraphEnd) paragraphs.emplace_back();
    if (kind == kAtomStyle) styles.push_back(atoms.styleOrType);
    if (kind == kAtomObject) {
      std::uint32_t v = 0;
      for (std::size_t k = 0; k < atoms.objectData.size(); ++k) v |= std::uint32_t{atoms.objectData[k]} << (8 * k);
      objects.emplace_back(atoms.styleOrType, v);
    }
  }
  EXPECT_EQ(paragraphs, (std::vector<std::u16string>{u"\tChapter One", u"\tIt began", u"\tNote", u"\tsee there", u""}));
  EXPECT_EQ(objects, (std::vector<std::pair<std::int32_t, std::uint32_t>>{{1, 0}, {0, 2}}))
      << "the picture, then the link to the line of the anchor";
  EXPECT_EQ(styles, (std::vector<std::int32_t>{2, 9}));
  reader.Release();
}

// A scratch book (the start's early page, read by this run and deleted)
// never waits for the disk: no sync reaches the file system, and the reader
// finds the same streams as in a book built to last. Its streams are stored
// as they are while the container shows the job's level, the one the
// window's options show.
TEST(BookBuilderReader, AScratchBookIsWrittenWithoutSyncsAndHoldsTheSameStreams) {
  win::FaultyFileSystem faults;
  win::ScopedFileSystem use(faults);
  faults.CountOnly(win::FaultyFileSystem::kSync);
  TempDir dir;
  struct Built {
    XELWideString path;
    std::int64_t syncs = 0;
  };
  const auto build = [&](const std::string& folder, std::uint8_t level, bool durable) {
    std::filesystem::create_directories(dir.File(folder));
    faults.Reset();
    Built built{buildertest::BuildStoryBook(dir.Wide(folder + "/"), level, durable), 0};
    built.syncs = faults.Calls();
    return built;
  };
  const Built lasting = build("lasting", 1, true);
  const Built scratch = build("scratch", 1, false);
  ASSERT_FALSE(lasting.path.IsEmpty());
  ASSERT_FALSE(scratch.path.IsEmpty());
  EXPECT_GT(lasting.syncs, 0);
  EXPECT_EQ(scratch.syncs, 0);
  for (const char16_t* name : {u"Text", u"Index", u"IndexRaw", u"Options"})
    EXPECT_TRUE(librarytest::ReadStream(win::Utf16ToUtf8(lasting.path.View()), name) ==
                librarytest::ReadStream(win::Utf16ToUtf8(scratch.path.View()), name))
        << win::Utf16ToUtf8(name);
  for (const char16_t* name : {u"Text", u"Index", u"IndexRaw", u"Options", u"PubInfo"}) {
    XELContainer c;
    XELContainerOpenedFile* f = librarytest::OpenStream(c, win::Utf16ToUtf8(scratch.path.View()), name);
    ASSERT_NE(f, nullptr) << win::Utf16ToUtf8(name);
    EXPECT_EQ(c.Level(), 1);
    EXPECT_EQ(f->File()->Level(), 0) << win::Utf16ToUtf8(name);
    c.CloseFile(f);
  }
}
