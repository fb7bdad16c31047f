// The text-atom reader over arbitrary "Text" bytes, with and without a line
// index and edited paragraphs. Input: a mode byte (bit 0 index, bit 1 edits,
// bit 2 read edits), an entry count n and n index steps, the length of the
// text (2 bytes), the text, then edited paragraphs as (line, length, bytes).
// Every walk must end; the atoms of a plain walk, written again, must read
// back the same. Seeds in corpus/text_atoms/ (made by corpus/text_atoms.py).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "XEL_Compress.h"
#include "XEL_Files.h"
#include "XEL_Options.h"
#include "XEL_TextAtom.h"
#include "win_text.h"

namespace {

struct Atom {
  std::int32_t kind, value;
  std::u16string text;
  std::vector<std::uint8_t> data;
  bool operator==(const Atom&) const = default;
};

std::vector<Atom> Walk(XELTextAtomRead& r, bool useEdits, std::size_t limit) {
  std::vector<Atom> out;
  for (;;) {
    std::int32_t k = r.Next(useEdits);
    if (k == kAtomNone) break;
    if (out.size() > limit) __builtin_trap();  // every atom takes at least one byte
    Atom a{k, k == kAtomSpaces ? r.countOrLength : r.styleOrType, {}, {}};
    if (k == kAtomText) a.text = XELWideString::ToWideString(r.text);
    if (k == kAtomObject) a.data = r.objectData;
    out.push_back(std::move(a));
  }
  return out;
}

XELContainer& Box() {
  static XELContainer* c = [] {
    std::string path = "/tmp/fuzz_text_atoms_" + std::to_string(getpid()) + ".qlb";
    win::FileHandle h = win::Files().Open(path, win::FileAccess::ReadWrite, win::FileDisposition::CreateAlways);
    win::Files().Write(h, "XELContainer 1.0", 16);
    auto* box = new XELContainer;
    box->Create(h, win::Utf8ToUtf16(path), 64u << 20, nullptr, 1, 16, 8, 0.25L);
    unlink(path.c_str());  // only the open handle keeps it
    return box;
  }();
  return *c;
}

XELContainerOpenedFile* Fill(const std::u16string& name, const std::uint8_t* data, std::size_t size) {
  XELContainerOpenedFile* f = Box().CreateFile(name, u"", 1, nullptr);
  if (size > 0) f->Write(data, static_cast<std::int32_t>(size), 0);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  auto take = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  std::uint8_t mode = take();
  std::uint8_t entries = take() & 15;
  XELParagInfo index;
  std::int64_t p = 0;
  index.Add(0);
  for (int i = 0; i < entries; ++i) index.Add(p += take());
  std::size_t textLength = take();
  textLength |= static_cast<std::size_t>(take()) << 8;
  textLength = std::min(textLength, size - std::min(size, at));
  const std::uint8_t* text = data + std::min(at, size);
  at += textLength;
  XELOpt edits;
  while (at + 2 <= size) {
    std::uint8_t line = take();
    std::size_t length = std::min<std::size_t>(take(), size - at);
    edits.SetBlob(line, data + at, static_cast<std::uint32_t>(length));
    at += length;
  }

  XELContainerOpenedFile* f = Fill(u"Text", text, textLength);
  std::int64_t end = static_cast<std::int64_t>(textLength);
  std::size_t limit = textLength + 16 * (edits.ChildCount() + 1) * 256;
  {
    XELTextAtomRead r(f, 0, end, (mode & 1) ? &index : nullptr, (mode & 2) ? &edits : nullptr);
    Walk(r, (mode & 4) != 0, limit);
  }
  // The plain walk, written again and read back, gives the same atoms.
  XELTextAtomRead plain(f, 0, end);
  std::vector<Atom> atoms = Walk(plain, false, textLength);
  XELStream again;
  XELTextAtomWritePatch w(&again);
  for (const Atom& a : atoms) {
    if (a.kind == kAtomText) w.Put(a.kind, 0, static_cast<std::int32_t>(a.text.size()), a.text.data());
    if (a.kind == kAtomObject) w.Put(a.kind, a.value, static_cast<std::int32_t>(a.data.size()), a.data.data());
    if (a.kind == kAtomSpaces) w.Put(a.kind, 0, a.value, nullptr);
    if (a.kind == kAtomStyle || a.kind == kAtomParagraphEnd) w.Put(a.kind, a.value, 0, nullptr);
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(again.Length()));
  if (!bytes.empty()) again.Read(bytes.data(), 0, static_cast<std::int32_t>(bytes.size()));
  XELContainerOpenedFile* g = Fill(u"Again", bytes.data(), bytes.size());
  XELTextAtomRead back(g, 0, static_cast<std::int64_t>(bytes.size()));
  if (Walk(back, false, bytes.size()) != atoms) __builtin_trap();
  Box().CloseFile(f);
  Box().CloseFile(g);
  return 0;
}
