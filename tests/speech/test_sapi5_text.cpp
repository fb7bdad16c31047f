/*
 * Checks how queued words become the text to speak and how places in that text lead back to the
 * words, with no voice opened. AddWord fills the queue, and BuildSpeechText then joins the items
 * into one text and stores in each the offset where it begins. OnWordBoundary takes such an offset
 * and reports the position of the item found there, so it needs a built text. EngineText turns the
 * tagged text into SSML with a map back to those offsets. The last tests cover the format numbers
 * and the results of calls made before Init.
 */
#include <gtest/gtest.h>

#include <vector>

#include "XELSAPI5.h"

namespace {

XELWideString W(const char16_t* text) {
  return XELWideString(text);
}

TEST(Sapi5Text, XmlTextOfHelloWorld) {
  XELSAPI5 driver;
  driver.AddWord(W(u"Hello"), 10);
  driver.AddWord(W(u"world"), 20);
  driver.BuildSpeechText();
  const std::u16string expected =
      u"<volume level=\"100\">\r\n<rate absspeed=\"0\">\r\n<pitch absmiddle=\"0\">\r\n"
      u"Hello world</pitch>\r\n</rate>\r\n</volume>\r\n";
  EXPECT_EQ(driver.SpeechText().View(), expected);
  // Offsets count the tags as well: the three opening lines take 22, 21 and 23 characters, so
  // "Hello" starts at 66 and "world" at 72.
  EXPECT_EQ(driver.queue.first->offset, static_cast<std::int32_t>(expected.find(u"Hello")));
  EXPECT_EQ(driver.queue.last->offset, static_cast<std::int32_t>(expected.find(u"world")));
  EXPECT_EQ(driver.tags.count, 0);
}

TEST(Sapi5Text, XmlEntitiesAndNoBreakSpace) {
  XELSAPI5 driver;
  driver.AddWord(W(u"  a&b<c>d\u00A0\u00E9 "), 1);
  driver.BuildSpeechText();
  const std::u16string_view text = driver.SpeechText().View();
  // The closing tag follows the last entity directly, which shows that the trailing blank is
  // trimmed, while the no-break space inside the word becomes a plain one.
  EXPECT_NE(text.find(u"a&amp;b&lt;c&gt;d &eacute;</pitch>"), std::u16string_view::npos)
      << std::string(text.begin(), text.end());
  // Nothing of the book's text is left as markup.
  EXPECT_EQ(text.find(u"<c>"), std::u16string_view::npos);
}

TEST(Sapi5Text, TagsOpenOnlyWhenAValueChanges) {
  XELSAPI5 driver;
  driver.AddWord(W(u"one"), 1);
  driver.AddWord(W(u"two"), 2);
  driver.SetVoiceParams(50, 0, 0);  // no voice object: fails, but the values are kept
  // An item carries the voice values in force when it was added. Only the volume differs here, so
  // one tag opens before this word, and the tags close in reverse order, the inner volume first.
  driver.AddWord(W(u"three"), 3);
  driver.BuildSpeechText();
  const std::u16string expected =
      u"<volume level=\"100\">\r\n<rate absspeed=\"0\">\r\n<pitch absmiddle=\"0\">\r\n"
      u"one two<volume level=\"50\">\r\nthree"
      u"</volume>\r\n</pitch>\r\n</rate>\r\n</volume>\r\n";
  EXPECT_EQ(driver.SpeechText().View(), expected);
  EXPECT_TRUE(driver.error);
}

TEST(Sapi5Text, XmlKeepsEmptyItemsAndTextModeSkipsThem) {
  XELSAPI5 driver;
  driver.AddWord(W(u"Hello"), 1);
  driver.AddWord(W(u"   "), 2);
  driver.AddWord(W(u"world"), 3);
  driver.xml = false;
  driver.BuildSpeechText();
  EXPECT_EQ(driver.SpeechText().View(), u"Hello world");
  EXPECT_EQ(driver.queue.first->offset, 0);
  // An offset of -1 marks an item that is not in the text, so no word boundary can match it; the
  // next word follows after a single space, at 6.
  EXPECT_EQ(driver.queue.first->next->offset, -1);
  EXPECT_EQ(driver.queue.last->offset, 6);
  // Text mode leaves the book's text as it stands: it is never read as markup.
  driver.ClearQueue();
  driver.AddWord(W(u"<b>&amp;"), 1);
  driver.BuildSpeechText();
  EXPECT_EQ(driver.SpeechText().View(), u"<b>&amp;");

  XELSAPI5 xml;
  xml.AddWord(W(u""), 1);
  xml.BuildSpeechText();
  EXPECT_EQ(xml.SpeechText().View(),
            u"<volume level=\"100\">\r\n<rate absspeed=\"0\">\r\n<pitch absmiddle=\"0\">\r\n"
            u"</pitch>\r\n</rate>\r\n</volume>\r\n");
  // In XML mode even an empty item gets a real offset.
  EXPECT_GE(xml.queue.first->offset, 0);
}

TEST(Sapi5Text, WordWalk) {
  XELSAPI5 driver;
  std::vector<std::int64_t> heard;
  driver.OnWord = [&](std::int64_t position) { heard.push_back(position); };
  driver.xml = false;
  // heard is still empty here, so the queue's count alone numbers the positions 100 to 103.
  for (const char16_t* w : {u"alpha", u"beta", u"gamma", u"delta"})
    driver.AddWord(W(w), 100 + static_cast<int>(heard.size()) + driver.queue.count);
  driver.BuildSpeechText();  // alpha 0, beta 6, gamma 11, delta 17
  driver.OnWordBoundary(6);
  driver.OnWordBoundary(17);
  driver.OnWordBoundary(0);  // before the cursor: the walk starts again at the head
  driver.OnWordBoundary(8);  // between two items: nothing, the cursor is lost
  EXPECT_EQ(driver.queue.current, nullptr);
  // With the cursor lost, the search starts at the head again and finds gamma, position 102.
  driver.OnWordBoundary(11);
  EXPECT_EQ(heard, (std::vector<std::int64_t>{101, 103, 100, 102}));
}

TEST(Sapi5Text, EngineTextIsSsmlMappedBackToTheSpeechText) {
  XELSAPI5 driver;
  driver.AddWord(W(u"caf\u00E9 &"), 1);
  driver.AddWord(W(u"next"), 2);
  driver.BuildSpeechText();
  std::vector<std::int32_t> offsets;
  const std::u16string engine = XELSAPI5::EngineText(driver.SpeechText(), true, &offsets);
  // One offset for each character of the engine's text, so any index in it can be looked up
  // directly.
  ASSERT_EQ(offsets.size(), engine.size());
  EXPECT_EQ(engine.find(u"<volume"), std::u16string::npos);
  EXPECT_NE(engine.find(u"<prosody volume=\"100%\">"), std::u16string::npos);
  EXPECT_NE(engine.find(u"<prosody rate=\"100%\">"), std::u16string::npos);
  EXPECT_NE(engine.find(u"<prosody pitch=\"100%\">"), std::u16string::npos);
  // HTML's named entities are decoded; XML's own stay.
  const std::size_t cafe = engine.find(u"caf\u00E9 &amp; next");
  ASSERT_NE(cafe, std::u16string::npos);
  EXPECT_EQ(offsets[cafe], driver.queue.first->offset);
  EXPECT_EQ(offsets[engine.find(u"next")], driver.queue.last->offset);
  // Each closing tag is 10 characters plus the line break's 2, and three of them make 36.
  EXPECT_EQ(engine.substr(engine.size() - 36), u"</prosody>\r\n</prosody>\r\n</prosody>\r\n");
}

TEST(Sapi5Text, FormatTypes) {
  struct Case {
    std::int32_t type, rate, channels;
  };
  for (const Case c : {Case{6, 8000, 1}, Case{7, 8000, 2}, Case{22, 22050, 1}, Case{35, 44100, 2}, Case{38, 48000, 1},
                       Case{39, 48000, 2}}) {
    std::int32_t rate = 0;
    std::int32_t channels = 0;
    ASSERT_TRUE(XELSAPI5::FormatOfType(c.type, &rate, &channels)) << c.type;
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(channels, c.channels);
  }
  std::int32_t rate = 0;
  std::int32_t channels = 0;
  // 8 lies between accepted numbers and is still refused, so a plain range check would not do.
  for (const std::int32_t bad : {0, 4, 5, 8, 40, 42, -1})
    EXPECT_FALSE(XELSAPI5::FormatOfType(bad, &rate, &channels)) << bad;
}

TEST(Sapi5Text, WithoutInitEveryOperationFails) {
  XELSAPI5 driver;
  driver.AddWord(W(u"x"), 1);
  EXPECT_EQ(driver.Speak(), 1);
  EXPECT_TRUE(driver.error);
  EXPECT_EQ(driver.OpenVoice(0, 0), 1);
  EXPECT_EQ(driver.FinishFileOutput(), 1);
  // A fresh driver, because the calls above have already set the first one's error flag.
  XELSAPI5 quiet;
  EXPECT_EQ(quiet.Stop(), 1);
  EXPECT_FALSE(quiet.error);  // Stop without a voice sets no error
}

}  // namespace
