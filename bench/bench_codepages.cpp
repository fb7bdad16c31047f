// Decoding 50 MB of CP1251 and of double-byte text (GB18030, GBK, Big5,
// Shift-JIS, CP949) with the built-in tables against glibc's iconv on the
// same bytes, in the same run, and encoding the decoded text back. The counter `ratio` is our time divided by iconv's
// (below 1: faster).
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "XELCodepage.h"
#include "bench_compare.h"

namespace {

// Measures XELCodepageConverter against iconv on identical input. MakeText grows a short UTF-8
// sample into at least 50 MB of the target page, Decode and Encode time both converters on it in
// turn, and the BM_ functions pair a page number with iconv's name and a sample. Each timed helper
// opens its own converter, so that cost counts on both sides, while the output buffers are
// allocated beforehand and reused.
constexpr std::size_t kSize = 50u << 20;

// The UTF-8 sample repeated and converted by iconv until kSize bytes.
std::vector<std::uint8_t> MakeText(const char* page, const std::string& utf8) {
  iconv_t cd = iconv_open(page, "UTF-8");
  std::vector<std::uint8_t> out;
  out.reserve(kSize + 4096);
  // No target page here needs more than four bytes for a character, and a character takes at least
  // one byte in UTF-8, so a converted sample fits.
  std::vector<char> chunk(utf8.size() * 4);
  // Whole samples are appended, so no character is cut at the end. The overshoot is less than one
  // converted sample, which the 4096 spare bytes absorb.
  while (out.size() < kSize) {
    // iconv advances both pointers and lowers both counts, so they are set anew for each copy;
    // afterwards o marks the end of what was written.
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size(), outLeft = chunk.size();
    char* o = chunk.data();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    out.insert(out.end(), chunk.data(), o);
  }
  iconv_close(cd);
  return out;
}

const std::string kRussian =
    "Мороз и солнце; день чудесный! Ещё ты дремлешь, друг прелестный — пора, красавица, проснись: "
    "открой сомкнуты негой взоры навстречу северной Авроры, звездою севера явись! 1825 г.\r\n";
// GB18030 covers all of Unicode, so this sample can end with rare characters.
const std::string kChinese =
    "中文書籍閱讀器能夠自動滾動文本，支持多種編碼。我們在長篇小說中測試解碼速度，"
    "包括標點符號、數字 2024 和 English words；還有罕見字：䶮䶯。\r\n";

// The sample above without its rare characters: Big5 lacks them, and iconv would stop at the first
// one and cut each copy short.
const std::string kChineseBig5 =
    "中文書籍閱讀器能夠自動滾動文本，支持多種編碼。我們在長篇小說中測試解碼速度，包括標點符號、數字 2024 和 English "
    "words。\r\n";
const std::string kChineseSimplified =
    "中文书籍阅读器能够自动滚动文本，支持多种编码。我们在长篇小说中测试解码速度，包括标点符号、数字 2024 和 English "
    "words。\r\n";
const std::string kJapanese =
    "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所でニャーニャー泣いてい"
    "た事だけは記憶している。2024年\r\n";
const std::string kKorean =
    "나는 고양이로소이다. 이름은 아직 없다. 어디서 태어났는지 도무지 짐작이 가지 않는다. 책을 읽는 프로그램 2024년\r\n";

void DecodeIconv(const char* page, const std::vector<std::uint8_t>& text, std::vector<char16_t>& out) {
  // Naming the byte order keeps iconv from writing a byte order mark, which would add a unit to
  // the output. Its room is counted in bytes, hence the doubling below.
  iconv_t cd = iconv_open("UTF-16LE", page);
  char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(text.data()));
  std::size_t inLeft = text.size(), outLeft = out.size() * 2;
  char* o = reinterpret_cast<char*>(out.data());
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
}

void DecodeOurs(int page, const std::vector<std::uint8_t>& text, std::vector<char16_t>& out) {
  XELCodepageConverter c;
  c.Open(page, XELCodepageConverter::kDecode);
  // DecodeInto is given no output size, so out must already have room for the whole result.
  benchmark::DoNotOptimize(c.DecodeInto(text.data(), static_cast<std::int32_t>(text.size()), out.data()));
}

void Decode(benchmark::State& state, int page, const char* iconvName, const std::string& sample) {
  const std::vector<std::uint8_t> text = MakeText(iconvName, sample);
  // One unit per input byte is enough: a single or double byte gives one unit, and a four-byte
  // GB18030 character gives at most two.
  std::vector<char16_t> out(text.size());
  double ours = 0, base = 0;
  // Both sides run in each iteration, so a change in the machine's load tends to touch both sums.
  for (auto _ : state) {
    ours += bench::Seconds(1, [&] { DecodeOurs(page, text, out); });
    base += bench::Seconds(1, [&] { DecodeIconv(iconvName, text, out); });
  }
  // This rate is spread over the loop's whole time, iconv included; the two MBps counters below
  // give each side alone. Three rounds of 52.4 million bytes in 0.3 s give 524.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["ratio"] = base > 0 ? ours / base : 0;
  state.counters["ours_MBps"] = ours > 0 ? state.iterations() * text.size() / ours / 1e6 : 0;
  state.counters["iconv_MBps"] = base > 0 ? state.iterations() * text.size() / base / 1e6 : 0;
}

void EncodeIconv(const char* page, const std::vector<char16_t>& text, std::vector<std::uint8_t>& out) {
  iconv_t cd = iconv_open(page, "UTF-16LE");
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
  std::size_t inLeft = text.size() * 2, outLeft = out.size();
  char* o = reinterpret_cast<char*>(out.data());
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
}

void EncodeOurs(int page, const std::vector<char16_t>& text, std::vector<std::uint8_t>& out) {
  XELCodepageConverter c;
  c.Open(page, XELCodepageConverter::kEncode);
  benchmark::DoNotOptimize(c.EncodeInto(text.data(), static_cast<std::int32_t>(text.size()), out.data()));
}

void Encode(benchmark::State& state, int page, const char* iconvName, const std::string& sample) {
  const std::vector<std::uint8_t> bytes = MakeText(iconvName, sample);
  std::vector<char16_t> text(bytes.size());
  XELCodepageConverter c;
  c.Open(page, XELCodepageConverter::kDecode);
  // The decoding is not timed. The buffer starts with one unit per byte and shrinks to the units
  // really decoded, so both encoders get no trailing zeros.
  text.resize(c.DecodeInto(bytes.data(), static_cast<std::int32_t>(bytes.size()), text.data()));
  // Four bytes per unit cover the longest GB18030 form, and EncodeInto is given no size to check
  // against.
  std::vector<std::uint8_t> out(text.size() * 4);
  double ours = 0, base = 0;
  for (auto _ : state) {
    ours += bench::Seconds(1, [&] { EncodeOurs(page, text, out); });
    base += bench::Seconds(1, [&] { EncodeIconv(iconvName, text, out); });
  }
  // Counts the UTF-16 input, two bytes per unit, not the encoded output.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size() * 2));
  state.counters["ratio"] = base > 0 ? ours / base : 0;
}

void BM_DecodeCp1251(benchmark::State& state) {
  Decode(state, 1251, "CP1251", kRussian);
}
BENCHMARK(BM_DecodeCp1251)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_DecodeGb18030(benchmark::State& state) {
  Decode(state, 54936, "GB18030", kChinese);
}
BENCHMARK(BM_DecodeGb18030)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_DecodeGbk(benchmark::State& state) {
  Decode(state, 936, "GBK", kChineseSimplified);
}
BENCHMARK(BM_DecodeGbk)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_DecodeBig5(benchmark::State& state) {
  Decode(state, 950, "BIG5", kChineseBig5);
}
BENCHMARK(BM_DecodeBig5)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_DecodeShiftJis(benchmark::State& state) {
  // iconv's CP932 is the Windows variant of Shift-JIS, which is what page 932 means.
  Decode(state, 932, "CP932", kJapanese);
}
BENCHMARK(BM_DecodeShiftJis)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_DecodeCp949(benchmark::State& state) {
  Decode(state, 949, "CP949", kKorean);
}
BENCHMARK(BM_DecodeCp949)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_EncodeCp1251(benchmark::State& state) {
  Encode(state, 1251, "CP1251", kRussian);
}
BENCHMARK(BM_EncodeCp1251)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_EncodeGb18030(benchmark::State& state) {
  // Digits and Latin letters take one byte here and common Chinese characters two, so the encoder
  // meets changing lengths within a line.
  Encode(state, 54936, "GB18030", kChinese);
}
BENCHMARK(BM_EncodeGb18030)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
