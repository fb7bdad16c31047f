#include <gtest/gtest.h>

#include <string>

#include "core/XEL_OptIni.h"

namespace {

void Load(XELOptIni& t, const std::string& text) {
  XELOptIni::LoadFromMemory(t, text.data(), text.size());
}

// key=value pairs in key order, children in {}.
std::string Dump(const XELOptIni& n) {
  std::string s;
  for (XELOptIni* c = n.FirstChild(); c; c = n.NextChild(c)) {
    if (!s.empty()) s += ",";
    s += c->Key() + "=" + c->Value();
    if (c->ChildCount()) s += "{" + Dump(*c) + "}";
  }
  return s;
}

std::string Parsed(const std::string& text) {
  XELOptIni t;
  Load(t, text);
  return Dump(t);
}

}  // namespace

TEST(OptIni, SkinDescription) {
  const std::string crlf =
      "; page skin\r\nName = Old paper\r\nPage\r\n{\r\nLeft=40 ; margin\r\nTop = 25\r\n}\r\nName=Parchment\r\n";
  XELOptIni t;
  Load(t, crlf);
  EXPECT_EQ(t.GetValue("Name"), "Parchment");
  ASSERT_NE(t.Find("Page"), nullptr);
  EXPECT_EQ(t.Find("Page")->GetValue("Left"), "40");
  EXPECT_EQ(t.Find("Page")->GetValue("Top"), "25");
  EXPECT_EQ(t.GetValue("Missing"), "");
  EXPECT_EQ(t.Find("name"), nullptr);  // keys match exactly
  std::string lf = crlf;
  for (std::size_t p; (p = lf.find('\r')) != std::string::npos;) lf.erase(p, 1);
  EXPECT_EQ(Parsed(lf), Dump(t));
  EXPECT_EQ(Dump(t), "Name=Parchment,Page={Left=40,Top=25}");
}

TEST(OptIni, LineRules) {
  struct Case {
    std::string text;
    std::string tree;
  } cases[] = {
      {"A = x\ty\n", "A=xy"},                              // control bytes vanish, also inside a value
      {"Key{\nB=1\n", "B=1,Key="},                         // the brace leaves the key and opens no block
      {"Key{\nKey\n", "Key="},                             // ... and both lines name the same child
      {"{\nA=1\n}\nB=2", "A=1,B=2"},                       // a block before any key fills the node itself
      {"A\n{\nB=1\n}\nA=2\n{\nC=3\n}\n", "A=2{B=1,C=3}"},  // a repeated key adds to its block
      {"A=1\n}\nB=2\n", "A=1"},                            // an unmatched "}" ends the level
      {"A\n{\nB=1\n", "A={B=1}"},                          // a missing "}" ends with the source
      {"  ; only a comment\n\n\n", ""},
      {"A=b=c\n", "A=b=c"},  // the first "=" splits
      {"=v\n", "=v"},
      {"X {\nY=1\n}", "X=,Y=1"},                       // "X {": the key X, no block ...
      {"X\n{ trailing text\nY=1\n} more", "X={Y=1}"},  // ... while text after a brace line is ignored
      {"\xC3\xA9t\xC3\xA9=\xE2\x82\xAC\n", "\xC3\xA9t\xC3\xA9=\xE2\x82\xAC"},  // 8-bit text is kept
  };
  for (const auto& c : cases) EXPECT_EQ(Parsed(c.text), c.tree) << c.text;
}

TEST(OptIni, LoadReplacesTheChildren) {
  XELOptIni t;
  Load(t, "A=1\nB=2\n");
  Load(t, "C=3\n");
  EXPECT_EQ(Dump(t), "C=3");
  EXPECT_EQ(t.ChildCount(), 1);
  delete t.Find("C");
  EXPECT_EQ(t.ChildCount(), 0);
  EXPECT_EQ(t.FirstChild(), nullptr);
}

TEST(OptIni, NestingIsLimited) {
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "K\n{\n";
    return s;
  };
  XELOptIni ok;
  Load(ok, nested(XELOptIni::kMaxDepth));
  int depth = 0;
  for (const XELOptIni* n = &ok; n->FirstChild(); n = n->FirstChild()) ++depth;
  EXPECT_EQ(depth, XELOptIni::kMaxDepth);
  for (int d : {XELOptIni::kMaxDepth + 1, 100000}) {
    XELOptIni t;
    try {
      Load(t, nested(d));
      ADD_FAILURE() << d;
    } catch (const XELOptError& e) {
      EXPECT_EQ(e.Line(), kXELOptLineMemory);
    }
  }
  // Brace lines without keys nest into the same node, and count as well.
  std::string braces;
  for (int i = 0; i < 1000; ++i) braces += "{\n";
  XELOptIni t;
  EXPECT_THROW(Load(t, braces), XELOptError);
}
