// Generator of the built-in code-page tables (data/codepages/).
//
// Reads every mapping of the code pages in pages.h from glibc's iconv and
// writes, for each page, an encode trie (UTF-16 units to the page's bytes)
// and a decode trie (the page's bytes to UTF-16 units) in the compact layout
// that src/codepage/XELCodepageTable.cpp walks, each followed by its 32-bit
// length, into codepages.bin, and the list of pages into codepages.inc.
//
// Rerun from the repository root:
//   g++ -O2 -std=c++20 -pthread tools/gen_codepages/gen_codepages.cpp -o /tmp/gen_codepages
//   /tmp/gen_codepages data/codepages
// The output depends only on glibc's converters (the committed files were
// made with glibc 2.36 of Debian 12).
#include <iconv.h>

// gcc 12 sees a false overread in std::map<std::vector> key compares.
#pragma GCC diagnostic ignored "-Wstringop-overread"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pages.h"

using Bytes = std::vector<std::uint8_t>;

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "gen_codepages: %s\n", what.c_str());
  std::exit(1);
}

// One iconv descriptor, reset before every conversion so that no state
// leaks from one probe to the next.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) Fail(std::string("iconv_open ") + from + " -> " + to);
  }
  ~Iconv() { iconv_close(cd_); }
  enum Result { kOk, kIncomplete, kInvalid };
  Result Run(const Bytes& in, Bytes& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[64];
    char* inPtr = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in.data()));
    std::size_t inLeft = in.size();
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    std::size_t r = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
    if (r == static_cast<std::size_t>(-1)) return errno == EINVAL ? kIncomplete : kInvalid;
    if (inLeft != 0) return kInvalid;
    // Converters that wait for a combining mark hand the character out only here.
    if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return kInvalid;
    out.assign(buffer, outPtr);
    return kOk;
  }

 private:
  iconv_t cd_;
};

// The stored form of a byte sequence of the converter; nullopt drops it.
std::optional<Bytes> StoredForm(Form form, const Bytes& b) {
  switch (form) {
    case kSame:
    case kBmpOnly:
    case kWindowsC1:
      return b;
    case kEucJpTwoByte:
      if (!b.empty() && b[0] == 0x8F) return std::nullopt;
      return b;
    case kCnsThreeByte:
      if (b.size() < 4) return b;
      if (b[0] == 0x8E && b[1] == 0xA2) return Bytes{0x8E, b[2], b[3]};
      return std::nullopt;
  }
  return std::nullopt;
}

struct Mapping {
  std::map<Bytes, Bytes> decode;  // page bytes -> UTF-16LE bytes
  std::map<Bytes, Bytes> encode;  // UTF-16 units, high byte first -> page bytes
};

void EnumerateDecode(Iconv& cv, const PageSpec& page, Bytes& prefix, int depthLimit, Mapping& m) {
  for (int b = 0; b < 256; ++b) {
    prefix.push_back(static_cast<std::uint8_t>(b));
    Bytes out;
    Iconv::Result r = cv.Run(prefix, out);
    if (r == Iconv::kOk) {
      auto stored = StoredForm(page.form, prefix);
      // A sequence of n bytes never gives more than n units, and at most two.
      std::size_t units = out.size() / 2;
      bool pair = out.size() == 4 && out[1] >= 0xD8 && out[1] <= 0xDB;
      if (stored && !out.empty() && units <= prefix.size() && units <= 2 && !(pair && page.form == kBmpOnly))
        m.decode[*stored] = out;
    } else if (r == Iconv::kIncomplete && static_cast<int>(prefix.size()) < depthLimit) {
      EnumerateDecode(cv, page, prefix, depthLimit, m);
    }
    prefix.pop_back();
  }
}

Mapping Collect(const PageSpec& page) {
  Mapping m;
  {
    Iconv dec("UTF-16LE", page.iconvName);
    Bytes prefix;
    EnumerateDecode(dec, page, prefix, page.form == kCnsThreeByte ? 4 : page.maxBytes, m);
  }
  if (page.form == kWindowsC1) {
    for (int b = 0x80; b < 0xA0; ++b) {
      const std::uint8_t byte = static_cast<std::uint8_t>(b);
      if (m.decode.try_emplace(Bytes(1, byte), Bytes{byte, 0}).second) m.encode.try_emplace(Bytes{0, byte}, 1, byte);
    }
  }
  bool supplementary = false;
  for (auto& [k, v] : m.decode)
    if (v.size() == 4 && v[1] >= 0xD8 && v[1] <= 0xDB) supplementary = true;
  Iconv enc(page.iconvName, "UTF-16LE");
  std::uint32_t last = supplementary ? 0x10FFFF : 0xFFFF;
  for (std::uint32_t cp = 0; cp <= last; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    Bytes in, key;
    if (cp < 0x10000) {
      in = {static_cast<std::uint8_t>(cp), static_cast<std::uint8_t>(cp >> 8)};
    } else {
      std::uint32_t v = cp - 0x10000;
      std::uint16_t hi = 0xD800 + (v >> 10), lo = 0xDC00 + (v & 0x3FF);
      in = {static_cast<std::uint8_t>(hi), static_cast<std::uint8_t>(hi >> 8), static_cast<std::uint8_t>(lo),
            static_cast<std::uint8_t>(lo >> 8)};
    }
    for (std::size_t i = 0; i < in.size(); i += 2) {
      key.push_back(in[i + 1]);
      key.push_back(in[i]);
    }
    Bytes out;
    if (enc.Run(in, out) != Iconv::kOk || out.empty()) continue;
    auto stored = StoredForm(page.form, out);
    if (!stored || static_cast<int>(stored->size()) > page.maxBytes) continue;
    m.encode[key] = *stored;
  }
  return m;
}

// ---------------------------------------------------------------------------
// Trie and its compact layout.

struct Node;
struct Edge {
  std::optional<Bytes> output;  // output of the sequence ending here
  std::unique_ptr<Node> child;  // longer sequences
};
struct Node {
  std::map<int, Edge> edges;
  std::optional<Bytes> prefixOutput;  // output of the input read so far
};

void Insert(Node& root, const Bytes& key, const Bytes& value) {
  Node* n = &root;
  for (std::size_t i = 0; i < key.size(); ++i) {
    Edge& e = n->edges[key[i]];
    if (i + 1 == key.size()) {
      if (e.child)
        e.child->prefixOutput = value;
      else
        e.output = value;
      return;
    }
    if (!e.child) {
      e.child = std::make_unique<Node>();
      if (e.output) {
        e.child->prefixOutput = e.output;
        e.output.reset();
      }
    }
    n = e.child.get();
  }
}

std::uint32_t LittleValue(const Bytes& b) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < b.size(); ++i) v |= std::uint32_t(b[i]) << (8 * i);
  return v;
}

struct TypeRule {
  int kindBits;
  int entryBytes;
  int maxPointer;  // widest child pointer, 0 when the type has no children
  int maxOutput;   // widest output, 0 when none
  // kind for a child pointer of k bytes / an output of k bytes (0: not allowed)
  int ChildKind(int type, int k) const {
    if (k > maxPointer) return 0;
    if (type == 2) return k == 1 ? 1 : 0;
    return k;  // types 3-7 number child kinds 1..k
  }
  int OutputKind(int type, int k) const {
    if (k > maxOutput) return 0;
    switch (type) {
      case 0:
        return 1;
      case 1:
        return k;
      case 2:
        return k + 1;
      case 3:
        return 3;
      case 5:
        return k + 3;
      case 6:
        return k + 4;
      case 7:
        return k + 4;
    }
    return 0;
  }
};
const TypeRule kRules[8] = {{1, 1, 0, 1}, {2, 1, 0, 3}, {2, 1, 1, 2}, {2, 1, 2, 1},
                            {2, 1, 3, 0}, {3, 1, 3, 4}, {3, 1, 4, 3}, {4, 2, 4, 4}};

Bytes Serialize(const Node& node);

// Lays one node out with the given type; empty when the type cannot hold it.
Bytes LayOut(const Node& node, int type, const std::vector<Bytes>& childBlobs, const std::vector<int>& childOf) {
  const TypeRule& rule = kRules[type];
  int lo = node.edges.begin()->first, hi = node.edges.rbegin()->first;
  // Values: one per distinct (width, base); consecutive inputs with
  // consecutive outputs share a base.
  std::map<std::pair<int, std::uint32_t>, int> valueAt;
  Bytes values;
  std::vector<std::pair<int, int>> entry(hi - lo + 1, {0, 0});  // kind, d
  for (auto& [b, e] : node.edges) {
    if (!e.output) continue;
    int k = static_cast<int>(e.output->size());
    int kind = rule.OutputKind(type, k);
    if (kind == 0) return {};
    std::uint32_t mask = k == 4 ? 0xFFFFFFFFu : ((1u << (8 * k)) - 1);
    std::uint32_t base = (LittleValue(*e.output) - std::uint32_t(b)) & mask;
    auto key = std::make_pair(k, base);
    auto it = valueAt.find(key);
    if (it == valueAt.end()) {
      it = valueAt.emplace(key, static_cast<int>(values.size())).first;
      for (int i = 0; i < k; ++i) values.push_back(static_cast<std::uint8_t>(base >> (8 * i)));
    }
    entry[b - lo] = {kind, it->second};
  }
  // Child pointers: one per distinct child blob, children laid out after the
  // data area in order; widths grow until every distance fits.
  int distinct = static_cast<int>(childBlobs.size());
  std::vector<int> width(distinct, 1);
  std::vector<std::uint32_t> distance(distinct);
  for (;;) {
    int pointersSize = 0;
    for (int w : width) pointersSize += w;
    std::uint32_t dataSize = values.size() + pointersSize;
    std::uint32_t childPos = dataSize, ptrPos = values.size();
    bool grown = false;
    for (int c = 0; c < distinct; ++c) {
      distance[c] = childPos - ptrPos;
      int need = distance[c] < 0x100 ? 1 : distance[c] < 0x10000 ? 2 : distance[c] < 0x1000000 ? 3 : 4;
      if (need > width[c]) {
        width[c] = need;
        grown = true;
      }
      ptrPos += width[c];
      childPos += childBlobs[c].size();
    }
    if (!grown) break;
  }
  std::vector<int> ptrOffset(distinct);
  {
    int pos = static_cast<int>(values.size());
    for (int c = 0; c < distinct; ++c) {
      ptrOffset[c] = pos;
      pos += width[c];
    }
  }
  int idx = 0;
  for (auto& [b, e] : node.edges) {
    if (!e.child) continue;
    int c = childOf[idx++];
    int kind = rule.ChildKind(type, width[c]);
    if (kind == 0) return {};
    entry[b - lo] = {kind, ptrOffset[c]};
  }
  int maxD = (1 << (8 * rule.entryBytes - rule.kindBits)) - 1;
  Bytes out;
  if (node.prefixOutput) {
    out.push_back(static_cast<std::uint8_t>(7 + node.prefixOutput->size()));
    out.insert(out.end(), node.prefixOutput->begin(), node.prefixOutput->end());
  }
  out.push_back(static_cast<std::uint8_t>(type));
  out.push_back(static_cast<std::uint8_t>(lo));
  out.push_back(static_cast<std::uint8_t>(hi));
  for (auto [kind, d] : entry) {
    if (kind == 0) d = 0;
    if (d > maxD) return {};
    std::uint32_t v = std::uint32_t(kind) | (std::uint32_t(d) << rule.kindBits);
    out.push_back(static_cast<std::uint8_t>(v));
    if (rule.entryBytes == 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  out.insert(out.end(), values.begin(), values.end());
  for (int c = 0; c < distinct; ++c)
    for (int i = 0; i < width[c]; ++i) out.push_back(static_cast<std::uint8_t>(distance[c] >> (8 * i)));
  for (auto& blob : childBlobs) out.insert(out.end(), blob.begin(), blob.end());
  return out;
}

Bytes Serialize(const Node& node) {
  // Identical subtrees among the children are stored once.
  std::vector<Bytes> blobs;
  std::vector<int> childOf;
  std::map<Bytes, int> seen;
  for (auto& [b, e] : node.edges) {
    if (!e.child) continue;
    Bytes blob = Serialize(*e.child);
    auto it = seen.find(blob);
    if (it == seen.end()) {
      it = seen.emplace(blob, static_cast<int>(blobs.size())).first;
      blobs.push_back(std::move(blob));
    }
    childOf.push_back(it->second);
  }
  Bytes best;
  for (int type = 0; type < 8; ++type) {
    Bytes candidate = LayOut(node, type, blobs, childOf);
    if (!candidate.empty() && (best.empty() || candidate.size() < best.size())) best = std::move(candidate);
  }
  if (best.empty()) Fail("a node fits no node type");
  return best;
}

Bytes BuildTable(std::uint8_t kind, const std::map<Bytes, Bytes>& mapping) {
  Node root;
  for (auto& [k, v] : mapping) Insert(root, k, v);
  Bytes table{kind};
  if (root.edges.empty()) return table;
  Bytes body = Serialize(root);
  table.insert(table.end(), body.begin(), body.end());
  return table;
}

std::string Escape(const char* s) {
  std::string r;
  for (; *s; ++s) {
    if (*s == '"' || *s == '\\') r += '\\';
    r += *s;
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) Fail("usage: gen_codepages <output folder>");
  std::string folder = argv[1];
  const int count = static_cast<int>(std::size(kPages));
  {
    std::set<int> numbers;
    for (auto& p : kPages)
      if (!numbers.insert(p.number).second) Fail("duplicate number " + std::to_string(p.number));
  }
  std::vector<Bytes> encodeTables(count), decodeTables(count);
  std::vector<int> actualMax(count);
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (int i; (i = next++) < count;) {
        Mapping m = Collect(kPages[i]);
        int mx = 0;
        for (auto& [k, v] : m.decode) mx = std::max(mx, static_cast<int>(k.size()));
        actualMax[i] = mx;
        encodeTables[i] = BuildTable(0xC3, m.encode);
        decodeTables[i] = BuildTable(0x36, m.decode);
      }
    });
  for (auto& w : workers) w.join();

  Bytes blob;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ends(count);
  auto append = [&blob](const Bytes& table) {
    blob.insert(blob.end(), table.begin(), table.end());
    std::uint32_t end = blob.size();
    std::uint32_t len = table.size();
    for (int i = 0; i < 4; ++i) blob.push_back(static_cast<std::uint8_t>(len >> (8 * i)));
    return end;
  };
  for (int i = 0; i < count; ++i) {
    if (actualMax[i] != kPages[i].maxBytes)
      Fail(std::to_string(kPages[i].number) + ": longest sequence " + std::to_string(actualMax[i]) + " bytes, listed " +
           std::to_string(kPages[i].maxBytes));
    ends[i].first = append(encodeTables[i]);
    ends[i].second = append(decodeTables[i]);
    std::printf("%6d %-20s encode %7zu decode %7zu\n", kPages[i].number, kPages[i].iconvName, encodeTables[i].size(),
                decodeTables[i].size());
  }
  std::ofstream(folder + "/codepages.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a: any change of the blob changes this file too
  for (std::uint8_t b : blob) hash = (hash ^ b) * 1099511628211ull;
  std::ofstream inc(folder + "/codepages.inc");
  inc << "// Generated by tools/gen_codepages from glibc iconv; do not edit.\n"
      << "// codepages.bin: " << blob.size() << " bytes, FNV-1a " << std::hex << hash << std::dec
      << "\n"
         "// number, maximum bytes per character, short name, display name,\n"
         "// end of the encode table and of the decode table in codepages.bin\n"
         "// (each table's 32-bit length follows it there), glibc converter, stored form.\n";
  for (int i = 0; i < count; ++i) {
    const PageSpec& p = kPages[i];
    inc << "{" << p.number << ", " << p.maxBytes << ", \"" << Escape(p.shortName) << "\", \"" << Escape(p.displayName)
        << "\", " << ends[i].first << ", " << ends[i].second << ", \"" << p.iconvName << "\", "
        << static_cast<int>(p.form) << "},\n";
  }
  std::printf("%d code pages, %zu bytes\n", count, blob.size());
  return 0;
}
