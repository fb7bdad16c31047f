// Detection reads documents of unknown encoding: any bytes, as plain text
// or as markup, must pass encoding and language detection without a crash,
// with every trial ending and leaving the stream, the read position and the
// tokens as they were. Two small dictionaries give the scoring work to do.
//
// Input: byte 0 bit 0 the markup flag, bits 1-7 the sample budget in steps
// of 64 units; the rest is the document, 0x01 ending a part.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "XEL_Import.h"
#include "XEL_ImportDump.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A trie of the words, 2-byte pointers, nodes in pre-order (no child: 0x4000).
void AddWords(XELSpellCheck& detector, const std::vector<std::u16string>& words, const char16_t* name,
              std::int32_t page) {
  struct Node {
    std::vector<std::pair<char16_t, Node>> children;
    std::vector<bool> ends;
  };
  Node root;
  for (const std::u16string& word : words) {
    Node* node = &root;
    for (std::size_t i = 0; i < word.size(); ++i) {
      std::size_t at = 0;
      while (at < node->children.size() && node->children[at].first < word[i]) ++at;
      if (at == node->children.size() || node->children[at].first != word[i]) {
        node->children.insert(node->children.begin() + static_cast<std::ptrdiff_t>(at), {word[i], Node{}});
        node->ends.insert(node->ends.begin() + static_cast<std::ptrdiff_t>(at), false);
      }
      if (i + 1 == word.size()) node->ends[at] = true;
      node = &node->children[at].second;
    }
  }
  std::vector<std::uint8_t> block{0};
  auto write = [&](auto& self, const Node& node) -> void {
    const std::size_t start = block.size();
    block.push_back(static_cast<std::uint8_t>(node.children.size() - 1));
    for (const auto& child : node.children) {
      block.push_back(static_cast<std::uint8_t>(child.first));
      block.push_back(static_cast<std::uint8_t>(child.first >> 8));
    }
    const std::size_t pointers = block.size();
    block.resize(block.size() + 2 * node.children.size());
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      std::uint32_t raw = 0x4000u | (node.ends[i] ? 0x8000u : 0u);
      if (!node.children[i].second.children.empty()) {
        raw += static_cast<std::uint32_t>(block.size() - start);
        self(self, node.children[i].second);
      }
      block[pointers + 2 * i] = static_cast<std::uint8_t>(raw);
      block[pointers + 2 * i + 1] = static_cast<std::uint8_t>(raw >> 8);
    }
  };
  write(write, root);
  XELSpellCheckDict* dict = detector.NewDictionary(block.data(), static_cast<std::int32_t>(block.size()));
  dict->name = XELWideString(name);
  XELSpellCheckDictCodepage& entry = dict->codepages.Append();
  entry.number = page;
  entry.entry = detector.FindCodepage(page);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool markup = (data[0] & 1) != 0;
  const std::int32_t budget = 64 * (1 + (data[0] >> 1));
  XELImport engine;
  AddWords(engine.detector, {u"THE", u"AND", u"OF", u"TO", u"IN"}, u"English", 1252);
  AddWords(engine.detector, {u"\u0418", u"\u041D\u0415", u"\u041D\u0410", u"\u0427\u0422\u041E"}, u"Russian", 1251);
  std::size_t start = 1;
  for (std::size_t i = 1; i <= size; ++i) {
    if (i < size && data[i] != 1) continue;
    if (i > start) engine.AppendBytes(data + start, static_cast<std::int32_t>(i - start));
    if (i < size) engine.AppendControlItem(kXELItemEndOfPart, 0);
    start = i + 1;
  }
  const std::int32_t parts = engine.CountParts();
  engine.detector.PrepareTasks(nullptr);
  std::int32_t result = XELImport::kTokenizePart;
  for (std::int32_t part = 0; part <= parts && result != XELImport::kTokenizeFinished; ++part) {
    engine.detector.ResetScores();
    XELImportItem* const before = engine.lastItem;
    engine.partStart = before;
    XELImportBin* const readItem = engine.readItem;
    const std::int32_t readOffset = engine.readOffset;
    const std::string tokens = XELDumpTokens(engine);
    XELWideString language;
    const XELSpellCheckCodepage* entry = engine.DetectEncoding(budget, markup, language);
    Check(engine.readItem == readItem && engine.readOffset == readOffset && engine.partStart == before);
    Check(XELDumpTokens(engine) == tokens);
    result = engine.TokenizeStream(entry, 0);
    engine.DiscardConsumed();
    engine.partStart = before != nullptr ? before->next : engine.firstItem;
    engine.ReadTaggedHeader();
  }
  return 0;
}
