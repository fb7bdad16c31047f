// What one part of a document leaves open must not reach into the next
// part.
#include <gtest/gtest.h>

#include <string>

#include "test_html_passes_util.h"

namespace {

using namespace html_test;

TEST(PartBoundaries, UnclosedPreEndsWithItsPart) {
  XELImport engine;
  RunParts(engine, {{"one.htm", "<pre>a  b\nc</pre><pre>d  e\n"}, {"two.htm", "<p>f  g\nh</p>"}},
           Stop::kNormalised);
  const std::string tokens = Compact(engine);
  // The first part keeps its blanks and line breaks; the second folds them.
  EXPECT_NE(tokens.find("d _2 e |"), std::string::npos) << tokens;
  EXPECT_NE(tokens.find("f _ g _ h"), std::string::npos) << tokens;
}

}  // namespace
