// A small book built from a hand-made item list, for the tests that open it
// through the library and the reader (which must not see the engine's
// headers, see book_builder_test_util.h).
#pragma once
#include <cstdint>
#include <vector>

#include "XELWideString.h"

namespace buildertest {

// The picture the story shows.
const std::vector<std::uint8_t>& StoryPicture();

// Builds "story.qlb" in the folder (ending with "/"): a heading paragraph,
// a paragraph with the picture and italics, an anchor and a link to it.
// The book's path, empty when it was not built. `level` and `durable` as
// the build job's.
XELWideString BuildStoryBook(const XELWideString& booksFolder, std::uint8_t level = 1, bool durable = true);

}  // namespace buildertest
