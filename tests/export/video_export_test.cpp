// The picture-sequence export on Qt's offscreen platform: frame geometry,
// the page header, frame names and folders, skipped books, book mode without
// a skin, the mirror, and what other tools (ffprobe) read of the pictures.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "../container/container_test_util.h"
#include "../windows/windows_test_app.h"
#include "XELCrypt.h"
#include "XELKeys.h"
#include "XEL_AVI.h"
#include "XEL_BookStreams.h"
#include "XEL_Compress.h"
#include "XEL_DefaultSettings.h"
#include "XEL_DisplaySettings.h"
#include "XEL_ExportText.h"
#include "XEL_ExportWriters.h"
#include "XEL_FilesSystem.h"
#include "XEL_Library.h"
#include "XEL_LibraryFile.h"
#include "XEL_Settings.h"
#include "XEL_VideoRun.h"
#include "export/windows/TQV_VideoDo.h"
#include "platform/vcl/vcl_localize.h"
#include "platform/win/win_text.h"
#include "speech/windows/TQV_AudioDo.h"
#include "story_book.h"

namespace fs = std::filesystem;
using namespace export_test;

namespace {

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

bool HaveFfprobe() {
  return Shell("command -v ffprobe").find("ffprobe") != std::string::npos;
}

// Paragraphs enough for several pages of 680 x 528 at the default font.
std::string LongText(int paragraphs) {
  std::string text;
  for (int p = 0; p < paragraphs; ++p)
    text += "Paragraph " + std::to_string(p) +
            " of the river book, where the ferryman wrote every crossing into his ledger before the sun went "
            "down over the reeds.\r\n\r\n";
  return text;
}

class VideoExport : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowsTestApp();
    XELDefaultSettings().ApplyAll(options_);
    settings_.folder = XELWideString(win::Utf8ToUtf16(dir_.File("out")));
    fs::create_directories(dir_.File("out"));
    settings_.before = 3;
    settings_.after = 2;
  }

  XELVideoReader Reader() {
    XELVideoReader r;
    r.options = &options_;
    r.textFont = [this](std::int32_t type) {
      vcl::TFont f;
      f.Height = 0;
      f.Name = QString::fromStdString(type == 1 ? options_.GetFixFontName() : options_.GetPropFontName());
      f.Size = type == 1 ? options_.GetFixFontSize() : options_.GetPropFontSize();
      f.Color = type == 1 ? options_.GetFixFontColor() : options_.GetPropFontColor();
      return f;
    };
    r.highQualityScale = &highQuality_;
    return r;
  }

  XELLibraryFile* Import(const std::string& name, const std::string& text) {
    const std::string source = dir_.File(name + ".txt");
    std::ofstream(source, std::ios::binary) << text;
    std::ostringstream out, err;
    EXPECT_EQ(xelbook::Import({source}, dir_.File("books_" + name), out, err, kLanguagesFolder), 0) << err.str();
    std::string path = out.str();
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (library_.firstCollection == nullptr)
      new XELLibraryCollection(library_, XELLibraryCollection::kMain, XELWideString(u"Main"));
    return library_.AddBookFile(XELWideString(win::Utf8ToUtf16(path)));
  }

  // Every file under the folder, relative, sorted.
  static std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) names.push_back(fs::relative(e.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Folder(const XELVideoExport& run, std::size_t k) {
    return win::Utf16ToUtf8(run.BookFolders.at(k).View());
  }

  containertest::TempDir dir_;
  XELLibrary library_;
  XELOptions options_;
  XELOpt libraryOptions_;
  XELVideoSettings settings_;
  bool highQuality_ = false;
};

}  // namespace

TEST_F(VideoExport, PageAreaIsTheImageLessMarginsAndHeaderBand) {
  for (std::int32_t mode : {0, 1, 2}) {
    settings_.headerMode = mode;
    XELVideoExport run(settings_, Reader());
    run.Begin();
    EXPECT_EQ(run.PW, 680);
    if (mode == 0) {
      EXPECT_EQ(run.HB, 0);
    } else {
      EXPECT_GT(run.HB, 4) << mode;
    }
    EXPECT_EQ(run.PH, 528 - run.HB) << mode;
    EXPECT_EQ(run.Page.Width(), 680);
    EXPECT_EQ(run.Page.Height(), 528 - run.HB);
    EXPECT_EQ(run.Frame.Width(), 720);
    EXPECT_EQ(run.Frame.Height(), 568);
  }
}

TEST(VideoFrameNames, FoldersFollowMaxFilesAndTheFormat) {
  const struct {
    std::int32_t kind, maxFiles, total, i;
    const char16_t* name;
  } cases[] = {
      {0, 200, 160, 0, u"000000.jpg"},  // total within Max Files: flat
      {0, 200, 160, 159, u"000159.jpg"},        {0, 100, 160, 99, u"000000/000099.jpg"},  // blocks of 100
      {0, 100, 160, 100, u"000100/000100.jpg"}, {0, 100, 0, 150, u"000150.jpg"},          // no header: total 0, flat
      {1, 200, 0, 0, u"000000/000000.bmp"},  // BMP: folders whenever Max Files >= 1
      {1, 200, 0, 401, u"000400/000401.bmp"},   {0, 0, 5000, 1234, u"001234.jpg"},  // Max Files 0: flat
      {1, 0, 5000, 1234, u"001234.bmp"},        {0, 10, 20, 1234567, u"1234560/1234567.jpg"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(XELVideoFrameName(c.kind, c.maxFiles, c.total, c.i), std::u16string(c.name)) << c.i;
  EXPECT_EQ(XELVideoAviName(1), u"0001.avi");
  EXPECT_EQ(XELVideoAviName(12), u"0012.avi");
}

// Frames of a book: blanks, every page, blanks; each frame's header carries
// its own number, the last "N-1 / N"; every picture is a JPEG of the frame's
// size.
TEST_F(VideoExport, JpegFramesCountBlanksAndPagesWithNumberedHeaders) {
  XELLibraryFile* book = Import("river", LongText(60));
  ASSERT_NE(book, nullptr);
  settings_.headerKind = 0;
  XELVideoExport run(settings_, Reader());
  run.Begin();
  run.ExportBook(*book, &libraryOptions_);
  run.End();
  ASSERT_EQ(run.BookFolders.size(), 1u);
  const std::int32_t n = run.Total;
  const std::int32_t pages = n - 5;
  EXPECT_GE(pages, 3) << "the book fills several pages";
  EXPECT_EQ(run.FramesWritten, n);
  const std::string last = std::to_string(n - 1) + " / " + std::to_string(n);
  EXPECT_EQ(std::u16string(run.HeaderNumber.View()), win::Utf8ToUtf16(last));
  const std::vector<std::string> files = Files(Folder(run, 0));
  ASSERT_EQ(static_cast<std::int32_t>(files.size()), n);
  EXPECT_EQ(files.front(), "000000.jpg");
  if (HaveFfprobe()) {
    for (const std::string& f : files) {
      const std::string size = Shell(
          "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height "
          "-of csv=p=0 '" +
          Folder(run, 0) + f + "'");
      EXPECT_EQ(size, "mjpeg,720,568\n") << f;
    }
  }
  // The blank frames before the text are the background and the header only;
  // the text frames carry text in the page area.
  const QImage blank(QString::fromStdString(Folder(run, 0) + "000000.jpg"));
  const QImage text(QString::fromStdString(Folder(run, 0) + "000003.jpg"));
  ASSERT_FALSE(blank.isNull());
  ASSERT_FALSE(text.isNull());
  auto dark = [](const QImage& image) {
    int count = 0;
    for (int y = 100; y < 500; ++y)
      for (int x = 20; x < 700; ++x) count += qGray(image.pixel(x, y)) < 96;
    return count;
  };
  EXPECT_EQ(dark(blank), 0);
  EXPECT_GT(dark(text), 2000);
  // The first two blank frames differ in their header's number only.
  const QImage second(QString::fromStdString(Folder(run, 0) + "000001.jpg"));
  ASSERT_EQ(second.size(), blank.size());
  const int bandEnd = settings_.top + run.HB;
  auto changed = [&](int y0, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < blank.width(); ++x)
        count += std::abs(qGray(blank.pixel(x, y)) - qGray(second.pixel(x, y))) > 48;
    return count;
  };
  EXPECT_GT(changed(settings_.top, bandEnd), 0);
  EXPECT_EQ(changed(bandEnd + 16, blank.height()), 0);
}

TEST_F(VideoExport, BmpFramesGoIntoSubFoldersAndOtherToolsReadThem) {
  XELLibraryFile* book = Import("story", LongText(3));
  ASSERT_NE(book, nullptr);
  settings_.outputKind = 1;
  settings_.headerMode = 0;
  settings_.maxFiles = 2;
  settings_.width = 321;
  settings_.height = 201;
  settings_.left = settings_.right = settings_.top = settings_.bottom = 10;
  XELVideoExport run(settings_, Reader());
  run.Begin();
  run.ExportBook(*book, &libraryOptions_);
  run.End();
  const std::vector<std::string> files = Files(Folder(run, 0));
  ASSERT_GE(files.size(), 6u);
  EXPECT_EQ(files[0], "000000/000000.bmp");
  EXPECT_EQ(files[1], "000000/000001.bmp");
  EXPECT_EQ(files[2], "000002/000002.bmp");
  if (HaveFfprobe()) {
    for (const std::string& f : files)
      EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt -of csv=p=0 '" +
                      Folder(run, 0) + f + "'"),
                "bmp,321,201,bgr24\n")
          << f;
  }
}

// A book with no text gives its blank frames only; a book whose paragraph
// index is gone is skipped and the next one is exported; two books with the
// same author and title get two folders.
TEST_F(VideoExport, SkipsUnreadableBooksAndKeepsEqualNamesApart) {
  XELLibraryFile* empty = Import("empty", "\r\n\r\n");
  XELLibraryFile* broken = Import("broken", LongText(2));
  XELLibraryFile* first = Import("first", LongText(2));
  XELLibraryFile* second = Import("second", LongText(2));
  ASSERT_TRUE(empty && broken && first && second);
  for (XELLibraryFile* b : {first, second}) {
    b->author = XELWideString(u"Same Author");
    b->title = XELWideString(u"Same Title");
  }
  // The book files opened for writing with the book's keys: one loses its
  // paragraph index, the other keeps empty text and indexes.
  auto edit = [](XELLibraryFile* book, const std::function<void(XELContainer&, XELContainerSecurity*)>& change) {
    const std::string path = win::Utf16ToUtf8(book->path.View());
    XELContainer c;
    XELContainerSecurity* security =
        c.AddSecurityFromTable(XELKeys::BookKeyTable(), XELCrypt::kTableBytes, XELKeys::kBookSecurityBlockSize);
    win::FileHandle h = win::Files().Open(path, win::FileAccess::ReadWrite, win::FileDisposition::OpenExisting);
    c.Open(h, win::Utf8ToUtf16(path), 1u << 20, security, 8, XELKeys::Seed(XELKeyId::ContainerDigest));
    change(c, security);
    c.Close();
  };
  edit(broken,
       [](XELContainer& c, XELContainerSecurity*) { ASSERT_TRUE(c.DeleteFile(kStreamIndex, kBookRootFolder)); });
  edit(empty, [](XELContainer& c, XELContainerSecurity* security) {
    for (std::u16string_view name : {kStreamText, kStreamIndex, kStreamIndexRaw}) {
      ASSERT_TRUE(c.DeleteFile(name, kBookRootFolder));
      c.CloseFile(c.CreateFile(name, kBookRootFolder, 1, security));
    }
  });

  settings_.headerMode = 0;
  XELVideoExport run(settings_, Reader());
  run.Begin();
  for (XELLibraryFile* b : {empty, broken, first, second}) run.ExportBook(*b, &libraryOptions_);
  run.End();
  ASSERT_EQ(run.Skipped.size(), 1u);
  EXPECT_EQ(std::u16string(run.Skipped[0].View()), std::u16string(XELExtractFileName(broken->fileName).View()));
  ASSERT_EQ(run.BookFolders.size(), 3u);
  EXPECT_EQ(Files(Folder(run, 0)).size(), 5u) << "only blank frames";
  EXPECT_NE(Folder(run, 1), Folder(run, 2));
  EXPECT_GT(Files(Folder(run, 1)).size(), 5u);
  EXPECT_EQ(Files(Folder(run, 1)).size(), Files(Folder(run, 2)).size());
}

// A stored author keeps its surname marks; every place that shows or writes
// it (the reader's caption and tool bar through the settings, the text
// export's header, the HTML page title, the picture export's header) shows
// the library's display form, and the editors offer the author without
// marks and store an edit back with them.
TEST_F(VideoExport, MarkedAuthorIsShownInItsDisplayFormEverywhere) {
  XELLibraryFile* book = Import("marked", LongText(1));
  ASSERT_NE(book, nullptr);
  book->SetAuthor(XELWideString(u"Anna &Allen\r\nEmma &Brown"));
  ASSERT_EQ(book->author.View(), u"Anna &Allen\r\nEmma &Brown");
  const std::u16string shown(book->authorDisplay.View());
  ASSERT_EQ(shown, u"ALLEN Anna\r\nBROWN Emma");  // the library's default format

  XELOptions settings;
  XELCopyBookInfo(book, settings);
  EXPECT_EQ(settings.GetCurrentAuthor().View(), shown);

  XELExportText text;
  text.ExportBookFile = book;
  ASSERT_FALSE(text.PrepareBook());
  const std::u16string header(text.MakeTaggedHeader().View());
  EXPECT_NE(header.find(u"AUTHOR: ALLEN Anna\r\nBROWN Emma\r\n"), std::u16string::npos) << win::Utf16ToUtf8(header);
  EXPECT_EQ(std::u16string(XELExportWriter(text).PageTitle().View()).find(u'&'), std::u16string::npos);

  XELVideoExport run(settings_, Reader());
  ASSERT_FALSE(run.LoadBook(*book));
  EXPECT_EQ(run.Author.View(), u"ALLEN Anna;BROWN Emma");
  run.UnloadBook();

  // The editors: no mark offered; a changed given name keeps the surname's
  // mark, an untouched line keeps its own, a new author is stored as typed.
  EXPECT_EQ(book->EditedAuthor().View(), u"Anna Allen\r\nEmma Brown");
  book->SetAuthor(book->RemarkAuthor(XELWideString(u"Anne Allen\r\nEmma Brown\r\nJohn Smith\r\n&Doe Jane")));
  EXPECT_EQ(book->author.View(), u"Anne &Allen\r\nEmma &Brown\r\nJohn Smith\r\n&Doe Jane");
}

// Without a skin a book-mode page is black with a red cross behind the text.
TEST_F(VideoExport, BookModeWithoutSkinShowsTheRedCross) {
  XELLibraryFile* book = Import("cross", LongText(1));
  ASSERT_NE(book, nullptr);
  settings_.viewMode = 1;
  settings_.headerMode = 0;
  XELVideoExport run(settings_, Reader());
  run.Begin();
  ASSERT_FALSE(run.LoadBook(*book));
  run.RenderBookPage();
  run.ComposeTextFrame(0);
  auto at = [&](int x, int y) {
    const std::uint8_t* p = run.Frame.ScanLine(y) + 3 * x;
    return QColor(p[2], p[1], p[0]);
  };
  // The page's corners: red on the diagonals, black beside them.
  EXPECT_EQ(at(21, 21), QColor(255, 0, 0));
  EXPECT_EQ(at(698, 21), QColor(255, 0, 0));
  EXPECT_EQ(at(21, 546), QColor(255, 0, 0));
  EXPECT_EQ(at(60, 21), QColor(0, 0, 0));
  // The margins keep the background colour.
  EXPECT_EQ(at(5, 5), vcl::ToQColor(run.Background));
  run.End();
}

// The mirror flips the page left to right; the header stays readable.
TEST_F(VideoExport, MirrorFlipsThePageButNotTheHeader) {
  XELLibraryFile* book = Import("mirror", LongText(4));
  ASSERT_NE(book, nullptr);
  auto frame = [&](std::int32_t monitor) {
    options_.SetTeleprompterMainMonitor(monitor);
    XELVideoExport run(settings_, Reader());
    run.Begin();
    EXPECT_FALSE(run.LoadBook(*book));
    run.Total = 10;
    run.RenderScrollPage();
    run.ComposeTextFrame(1);
    QImage image = run.Frame.Image().copy();
    const std::int32_t top = settings_.top, hb = run.HB;
    run.End();
    return std::make_tuple(image, top, hb);
  };
  const auto [plain, top, hb] = frame(0);
  const auto [mirrored, top2, hb2] = frame(1);
  ASSERT_EQ(hb, hb2);
  ASSERT_GT(hb, 0);
  const QRect page(20, top + hb, 680, 528 - hb);
  EXPECT_EQ(mirrored.copy(page), plain.copy(page).mirrored(true, false));
  EXPECT_NE(mirrored.copy(page), plain.copy(page));
  const QRect header(0, 0, 720, top + hb);
  EXPECT_EQ(mirrored.copy(header), plain.copy(header));
}

// AVI output through the codec layer: one file per book with the blank
// frames before, the pages and the blank frames after, at the frame size and
// rate; ffmpeg's first decoded text frame of an uncompressed file is the
// composed frame; a lowered size limit splits the book into 0001.avi and
// 0002.avi without losing a frame.
TEST_F(VideoExport, AviFilesHoldEveryFrameAndRollOverAtTheLimit) {
  if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed";
  XELLibraryFile* book = Import("avi", LongText(20));
  ASSERT_NE(book, nullptr);
  settings_.outputKind = 2;
  settings_.width = 320;
  settings_.height = 240;
  settings_.left = settings_.right = settings_.top = settings_.bottom = 10;
  settings_.frameRate = 30000;
  settings_.timeScale = 1001;
  XELAVI codecs;
  codecs.Build();
  XELVideoCodecOutput avi(codecs.First());  // "DIB "
  auto export_ = [&](std::int64_t limit) {
    XELVideoExport run(settings_, Reader());
    run.Avi = &avi;
    run.AviLimit = limit;
    run.Begin();
    run.ExportBook(*book, &libraryOptions_);
    run.End();
    EXPECT_FALSE(run.Stop);
    return std::make_pair(Folder(run, run.BookFolders.size() - 1), run.Total);
  };
  const auto [folder, total] = export_(std::int64_t(1) << 30);
  ASSERT_GT(total, 8);
  EXPECT_EQ(Files(folder), std::vector<std::string>{"0001.avi"});
  EXPECT_EQ(Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                  "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" +
                  folder + "0001.avi'"),
            "rawvideo,320,240,30000/1001," + std::to_string(total) + "\n");
  // The first text frame as ffmpeg decodes it, pixel for pixel the same
  // frame written as a BMP picture by a run into another folder.
  auto decode = [&](const std::string& input, const std::string& filter, const std::string& name) {
    const std::string raw = dir_.File(name);
    Shell("ffmpeg -v error -y -i '" + input + "' " + filter + " -frames:v 1 -f rawvideo -pix_fmt bgr24 '" + raw + "'");
    std::ifstream in(raw, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::vector<std::uint8_t> decoded =
      decode(folder + "0001.avi", "-vf 'select=eq(n\\," + std::to_string(settings_.before) + ")'", "frame.bgr");
  XELVideoSettings bmp = settings_;
  bmp.outputKind = 1;
  bmp.folder = XELWideString(win::Utf8ToUtf16(dir_.File("bmp")));
  fs::create_directories(dir_.File("bmp"));
  XELVideoExport pictures(bmp, Reader());
  pictures.Begin();
  pictures.ExportBook(*book, &libraryOptions_);
  pictures.End();
  ASSERT_EQ(pictures.Total, total);
  const std::string picture =
      Folder(pictures, 0) + win::Utf16ToUtf8(XELVideoFrameName(1, bmp.maxFiles, total, bmp.before));
  ASSERT_TRUE(fs::exists(picture)) << picture;
  EXPECT_EQ(decoded.size(), std::size_t(320 * 240 * 3));
  EXPECT_TRUE(decoded == decode(picture, "", "picture.bgr"));

  // About a third of the frames fit under the lowered limit.
  const std::int64_t frameBytes = 320 * 240 * 3;
  const auto [split, total2] = export_(frameBytes * (total / 3));
  const std::vector<std::string> files = Files(split);
  ASSERT_GE(files.size(), 3u);
  EXPECT_EQ(files[0], "0001.avi");
  EXPECT_EQ(files[1], "0002.avi");
  std::int32_t sum = 0;
  for (const std::string& f : files)
    sum += std::atoi(Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                           "stream=nb_read_frames -of csv=p=0 '" +
                           split + f + "'")
                         .c_str());
  EXPECT_EQ(sum, total2);
}

// The run window: started by its own message once shown, Cancel during the
// blank frames before stops before the text, the window closes by itself
// and the frames written so far are readable; a skipped book and the stop
// are named in one message. Every text has its German, French and Spanish.
TEST_F(VideoExport, RunWindowCancelInTheBlanksStopsBeforeTheText) {
  XELLibraryFile* book = Import("cancel", LongText(20));
  XELLibraryFile* missing = Import("missing", LongText(1));
  ASSERT_TRUE(book && missing);
  missing->missing = true;
  vcl::TsiLangDispatcher& d = vcl::TsiLangDispatcher::Instance();
  for (int language : {3, 4, 5})
    ASSERT_GT(d.LoadLanguageFile(std::string(XEL_SOURCE_DIR) + "/data/interface/" +
                                     vcl::TsiLangDispatcher::LanguageName(language) + ".txt",
                                 language),
              0);
  TQV_Video_Do& window = TQV_Video_Do::Instance();
  for (const std::string& key : window.siLang1.Keys(1))
    for (int language : {3, 4, 5}) EXPECT_FALSE(window.siLang1.GetTextIn(key, language).empty()) << key << language;

  settings_.before = 400;
  settings_.headerMode = 0;
  window.Settings = settings_;
  window.Reader = Reader();
  window.Books = {missing, book};
  window.LibraryOptions = &libraryOptions_;
  QString phaseAtCancel;
  bool closedWhileRunning = true;
  // Cancel as soon as the first blank frames are out.
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (window.LabelProgressC->text() == QStringLiteral("Blank Images Before") && window.PaintBox2->fraction > 0) {
      phaseAtCancel = window.LabelProgressC->text();
      closedWhileRunning = window.close();
      window.Button1->click();
      timer.stop();
    }
  });
  timer.start(5);
  window.ShowModal();
  EXPECT_EQ(phaseAtCancel, QStringLiteral("Blank Images Before"));
  EXPECT_FALSE(closedWhileRunning) << "the window refuses to close while it runs";
  EXPECT_TRUE(window.Cancelled);
  EXPECT_FALSE(window.isVisible());
  ASSERT_EQ(window.BookFolders.size(), 1u);
  const std::string folder = win::Utf16ToUtf8(window.BookFolders[0].View());
  const std::vector<std::string> files = Files(folder);
  ASSERT_FALSE(files.empty());
  EXPECT_LT(static_cast<std::int32_t>(files.size()), settings_.before) << "stopped in the blanks";
  EXPECT_EQ(static_cast<std::int64_t>(files.size()), window.FramesWritten);
  for (const std::string& f : files) EXPECT_FALSE(QImage(QString::fromStdString(folder + f)).isNull()) << f;
  EXPECT_TRUE(
      window.Summary.contains(QString::fromStdU16String(std::u16string(XELExtractFileName(missing->fileName).View()))))
      << window.Summary.toStdString();
  EXPECT_TRUE(window.Summary.contains(QStringLiteral("stopped"))) << window.Summary.toStdString();
  delete &window;
}

// A scroll page of the export is the page the reader draws: an engine set
// up as the reading window sets up its own (the reader's text settings, its
// font at the oversampled size, the proportional set) over the same page
// size, at the same start, drawn by the reading view, gives the same pixels.
TEST_F(VideoExport, ScrollPageMatchesTheReadersOwnRendering) {
  XELLibraryFile* book = Import("same", LongText(12));
  ASSERT_NE(book, nullptr);
  // The reader's text margin is the export's image margin.
  options_.SetPropMargins(0);
  settings_.headerMode = 0;
  XELVideoExport run(settings_, Reader());
  run.Begin();
  ASSERT_FALSE(run.LoadBook(*book));
  run.RenderScrollPage();

  XELRenderParag reader;
  XELReaderBook opened(reader);
  ASSERT_EQ(opened.Open(*book, {}), XELOpenBookResult::Opened);
  XELApplyTextSettings(reader, options_);
  vcl::TBitmap text(8, 8);
  vcl::TFont font = Reader().textFont(0);
  font.Size *= reader.Oversampling;
  font.Antialiased = false;
  text.Canvas().Font = font;
  XELCanvasMeasure measure(text.Canvas());
  reader.Measure = &measure;
  reader.ParagraphInterval = options_.GetPropParagInterval();
  reader.MarginSetting = options_.GetPropMargins();
  reader.LineInterval = options_.GetPropInterval() - 8;
  reader.Kerning = options_.GetPropKerning();
  reader.HeaderColor = options_.GetPropFontColorHeader();
  reader.FirstLetterColor = options_.GetPropFontColorFirstLetter();
  reader.SurfaceWidth = reader.WindowWidth = run.PW;
  reader.SurfaceHeight = reader.WindowHeight = run.PH;
  reader.Relayout();
  reader.GoToPosition(run.PH / 4, 0);
  reader.Paragraphs.first->first->MoveTo(run.PH / 4, true);
  QImage surface(run.PW, run.PH, QImage::Format_BGR888);
  vcl::TCanvas canvas(&surface);
  canvas.Brush.Color = options_.GetPropBackColor();
  XELReadingView view(reader);
  view.SurfaceCanvas = &canvas;
  view.RenderPendingWords = [&reader](std::uint64_t deadline) { return reader.RenderPendingWords(deadline); };
  view.RenderScrollRows(0, canvas, true, 0, run.PH, 0, 0, QRect(0, 0, run.PW, run.PH));

  EXPECT_TRUE(surface == run.Page.Image()) << "the export's page differs from the reader's";
  int dark = 0;
  for (int y = 0; y < surface.height(); ++y)
    for (int x = 0; x < surface.width(); ++x) dark += qGray(surface.pixel(x, y)) < 96;
  EXPECT_GT(dark, 2000) << "the page holds text";
  opened.Release();
  run.End();
}
