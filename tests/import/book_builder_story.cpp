/*
 * Fills an import engine with a fixed item list and runs the real book builder on it, so that
 * other tests get an actual book file to open. The anchor and the link share the name "note",
 * which is how the link finds its line.
 */
#include "book_builder_story.h"

#include "book_builder_test_util.h"

namespace buildertest {

const std::vector<std::uint8_t>& StoryPicture() {
  static const std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', 1, 2, 3};
  return png;
}

XELWideString BuildStoryBook(const XELWideString& booksFolder, std::uint8_t level, bool durable) {
  XELImport engine;
  XELImportImage* cover = AddPicture(engine, u"cover.png", StoryPicture());
  Items items(engine);
  items.Line(true, true).Word(u"Chapter").Spaces(1).Word(u"One").End();
  items.Line().Picture(cover).Word(u"It").Spaces(1).Code(kXELCodeItalicOn).Word(u"began");
  items.Code(kXELCodeItalicOff).End();
  items.Line().Anchor(u"note").Word(u"Note").End();
  items.Line().Code(kXELCodeLinkOn, u"note").Word(u"see").Code(kXELCodeLinkOff).Spaces(1).Word(u"there").End();
  engine.shortLines = 4;
  XELBookBuildJob job;
  job.booksFolder = booksFolder;
  job.documentName = XELWideString(u"story.txt");
  job.level = level;
  job.durable = durable;
  Host host;
  XELBookBuildResult built = XELBuildBook(engine, job, host);
  // Any status but kBuilt becomes an empty path, so callers must check for that first.
  return built.status == XELBookBuildStatus::kBuilt ? built.path : XELWideString();
}

}  // namespace buildertest
