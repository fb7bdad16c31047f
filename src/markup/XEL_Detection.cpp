// Encoding and language detection: byte-order marks, the META charset of
// markup, the program's own tagged header, and dictionary scores of samples
// decoded with every candidate code page. Every trial rewinds.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "XEL_Import.h"
#include "core/XELChars.h"
#include "core/XELParse.h"
#include "core/XELShortStrings.h"
#include "core/XELStringUtils.h"
#include "core/XEL_Cores.h"

namespace {

constexpr std::int32_t kSampleUnits = 4096;
constexpr std::int32_t kMetaStep = 256;
// Dictionary trials side by side: a few dozen tasks share this many threads
// at most.
constexpr std::size_t kMostTrialThreads = 16;
// A "<" whose ">" does not come within this many units opens no tag: it
// is text, which must not swallow the sample. A longer tag that closes (a
// picture inline as a data URI) is markup like any other.
constexpr std::int32_t kLongTag = 65536;

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
  return XELCompareNoCase(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                          static_cast<std::int32_t>(b.size())) == 0;
}

bool SameNoCase(const std::string& ascii, const XELWideString& text) {
  return SameNoCase(std::u16string(ascii.begin(), ascii.end()), text.View());
}

bool EndsWith(const auto& text, char16_t unit) {
  return text.Length() > 0 && text[text.Length() - 1] == unit;
}

// The charset parameter of a Content-Type value, however it is spaced:
// "text/html; charset=x", "text/html;charset=x", "charset = 'x'".
XELWideString CharsetParameter(const XELWideString& content) {
  const std::u16string upper = XELUpperCaseW(std::u16string(content.View()));
  std::size_t at = 0;
  while ((at = upper.find(u"CHARSET", at)) != std::u16string::npos) {
    std::size_t p = at + 7;
    while (p < upper.size() && upper[p] <= u' ') ++p;
    if (p < upper.size() && upper[p] == u'=') {
      ++p;
      while (p < upper.size() && (upper[p] <= u' ' || upper[p] == u'"' || upper[p] == u'\'')) ++p;
      std::size_t end = p;
      while (end < upper.size() && upper[end] > u' ' && upper[end] != u';' && upper[end] != u'"' && upper[end] != u'\'')
        ++end;
      return XELWideString::Copy(content, static_cast<std::int32_t>(p), static_cast<std::int32_t>(end - p));
    }
    at = p;
  }
  return {};
}

std::int32_t UnicodeFormOf(std::int32_t codePage) {
  switch (codePage) {
    case 1200:
      return -1;
    case 1201:
      return -2;
    case 65001:
      return -3;
    case 12000:
      return -4;
    case 12001:
      return -5;
    default:
      return codePage;
  }
}

}  // namespace

void XELImport::Rewind(const TrialMark& mark) {
  readItem = mark.readItem;
  readOffset = mark.readOffset;
  runLength = 0;
  runFlags = 0;
  while (lastItem != nullptr && lastItem != mark.partStart) delete lastItem;
  // Detection only reads texts: every text placed since the mark was a
  // deleted token's.
  texts.RollBack(mark.texts);
  partStart = mark.partStart;
}

void XELImport::SetFlagOfLanguage(const XELWideString& name) {
  if (const XELSpellCheckDict* dict = detector.FindDictByName(name)) {
    languageFlag = dict->rightToLeft;
    ++languageFlagWrites_;
  }
}

bool XELImport::WalkedBelow0x80(const TrialMark& mark) const {
  // Every byte below 0x80 read by the table of this page as itself, as
  // UTF-8 reads it.
  if (byteTablePage_ != inputEncoding || !byteTableUsable_) return false;
  for (int byte = 0; byte < 0x80; ++byte)
    if (!byteMapped_[byte] || byteTable_[byte] != byte) return false;
  bool present[256];
  return BytesWalked(mark, present) && std::none_of(present + 0x80, present + 256, [](bool p) { return p; });
}

XELSpellCheckCodepage* XELImport::EntryOfByteOrderMark() {
  const std::uint32_t lead = PeekLeadBytes();
  std::int32_t form = 0;
  if (lead == 0x0000FEFFu) {
    form = -4;
  } else if ((lead & 0xFFFF) == 0xFEFF) {
    form = -1;
  } else if ((lead & 0xFFFF) == 0xFFFE) {
    form = -2;
  } else if ((lead & 0xFFFFFF) == 0xBFBBEF) {
    form = -3;
  } else if (lead == 0xFFFE0000u) {
    form = -5;
  }
  return form != 0 ? detector.FindCodepage(form) : nullptr;
}

void XELImport::ResolveLanguage() {
  if (language.IsEmpty()) return;
  for (const XELSpellCheckDict* dict = detector.FirstDict(); dict != nullptr; dict = dict->next) {
    if (!dict->languageCode.empty() && SameNoCase(dict->languageCode, language)) {
      language = dict->name;
      languageFlag = dict->rightToLeft;
      ++languageFlagWrites_;
      return;
    }
  }
  const XELWideString english = languageCodes.NameOfCode(language);
  if (english.IsEmpty()) return;
  language = english;
  SetFlagOfLanguage(language);
}

std::int32_t XELImport::ScanMetaCharset(const XELSpellCheckCodepage* entry, std::int32_t budget) {
  std::int32_t last = TokenizeStream(entry, kMetaStep);
  declaredCharset.Clear();
  language.Clear();
  metaLanguageText_.Clear();
  std::int32_t count = 0;
  bool inHead = false;
  // The next token, tokenizing more of the part when the sample ran out.
  const auto following = [&](XELImportItem* item) -> XELImportItem* {
    if (item != nullptr && item->next == nullptr && last == kTokenizeLimit) last = TokenizeStream(entry, kMetaStep);
    if (item == nullptr) {
      if (partStart != nullptr) return partStart->next;
      if (firstItem == nullptr && last == kTokenizeLimit) last = TokenizeStream(entry, kMetaStep);
      return firstItem;
    }
    return item->next;
  };
  // Every text token walked counts against the budget, inside comments and
  // tags as well: the budget holds inside the HEAD too, so that a HEAD or a
  // comment that never closes does not make every trial read the whole part.
  const auto counted = [&](XELImportItem* token) {
    if (token->kind == kXELItemWord) count += token->text.Length();
    return count > budget;
  };
  const std::int32_t overBudget = kMetaNoHead;
  XELImportItem* item = following(partStart);
  for (; item != nullptr; item = following(item)) {
    if (item->kind != kXELItemWord) continue;
    if (counted(item)) return inHead && !declaredCharset.IsEmpty() ? kMetaCharset : overBudget;
    const std::u16string_view text = item->text.View();
    if (text.substr(0, 4) == u"<!--") {
      while (!(item->kind == kXELItemWord && item->text.View().size() >= 3 &&
               item->text.View().substr(item->text.View().size() - 3) == u"-->")) {
        item = following(item);
        if (item == nullptr) break;
        if (counted(item)) return inHead && !declaredCharset.IsEmpty() ? kMetaCharset : overBudget;
      }
      if (item == nullptr) break;
      continue;
    }
    if (text.empty() || text[0] != u'<') continue;
    XELImportItem* end = item;
    while (!(end->kind == kXELItemWord && EndsWith(end->text, u'>'))) {
      end = following(end);
      if (end == nullptr) break;
      if (counted(end)) return inHead && !declaredCharset.IsEmpty() ? kMetaCharset : overBudget;
    }
    if (end == nullptr) break;
    std::u16string_view name = text.substr(1);
    if (!name.empty() && name.back() == u'>') name.remove_suffix(1);
    if (SameNoCase(name, headTag.View())) {
      inHead = true;
    } else if (SameNoCase(name, headEndTag.View())) {
      return declaredCharset.IsEmpty() ? kMetaNoCharset : kMetaCharset;
    } else if (inHead && SameNoCase(name, metaTag.View())) {
      XELWideString tag;
      GatherText(item, end, tag, TextDecoding::kRaw);
      SetSource(tag);
      XELWideString equiv;
      XELWideString content;
      XELWideString charset;
      ReadAttribute(XELWideString(u"HTTP-EQUIV"), equiv, false);
      const bool hasContent = ReadAttribute(contentAttribute, content, false);
      if (SameNoCase(equiv.View(), u"Content-Type") && hasContent) {
        charset = CharsetParameter(content);
        if (!charset.IsEmpty()) declaredCharset = charset;
      } else if (SameNoCase(equiv.View(), u"Content-Language") && hasContent) {
        language = content;
        metaLanguageText_ = content;
        ResolveLanguage();
      } else if (ReadAttribute(XELWideString(u"CHARSET"), charset, false) && !charset.IsEmpty()) {
        declaredCharset = charset;  // the short form <meta charset="...">
      }
      sourceText = nullptr;
      sourceLength = sourcePos = 0;
    }
    item = end;
  }
  return inHead ? kMetaOpenHead : kMetaNoHead;
}

XELSpellCheckCodepage* XELImport::DetectEncoding(std::int32_t budget, bool markup, XELWideString& languageName) {
  languageName.Clear();
  XELSpellCheckCodepage* entry = EntryOfByteOrderMark();
  if (!markup && entry != nullptr) {
    SampleLanguage(budget, markup, languageName, entry);
    SetFlagOfLanguage(languageName);
    return entry;
  }
  if (markup) {
    if (entry == nullptr) {
      // The 1250 trial's walk when it read only bytes below 0x80, which
      // the UTF-8 trial reads alike: that trial then walks the same tokens
      // and leaves what this one left.
      struct AsciiWalk {
        bool valid = false;
        std::int32_t result = 0;
        XELWideString declaredCharset;
        XELWideString language;
        XELWideString metaLanguageText;
        bool flagSet = false;
        std::uint8_t flag = 0;
      } ascii;
      for (std::int32_t trial : {1250, -1, -2, -3, -4, -5}) {
        const XELSpellCheckCodepage* candidate = detector.FindCodepage(trial);
        if (candidate == nullptr) continue;
        std::int32_t result = 0;
        if (trial == kXELCodepageUTF8 && ascii.valid) {
          result = ascii.result;
          declaredCharset = ascii.declaredCharset;
          language = ascii.language;
          metaLanguageText_ = ascii.metaLanguageText;
          if (ascii.flagSet) languageFlag = ascii.flag;
        } else {
          const TrialMark mark = MarkTrial();
          const std::uint32_t flagWrites = languageFlagWrites_;
          result = ScanMetaCharset(candidate, budget);
          if (trial == 1250 && WalkedBelow0x80(mark)) {
            ascii = {
                true,        result, declaredCharset, language, metaLanguageText_, languageFlagWrites_ != flagWrites,
                languageFlag};
          }
          Rewind(mark);
        }
        if (result == kMetaCharset && !declaredCharset.IsEmpty()) {
          const std::int32_t page = UnicodeFormOf(charsets.CodePageOfName(declaredCharset));
          if (page != 0 && page > -6) entry = detector.FindCodepage(page);
          if (entry != nullptr) break;
        }
        if (result == kMetaNoCharset) break;
      }
    }
    if (entry != nullptr) {
      if (!language.IsEmpty()) {
        // The META language, already resolved during the trial: a module
        // name, a dictionary's language name, or an ISO 639 code.
        for (const XELSpellCheckDict* dict = detector.FirstDict(); dict != nullptr; dict = dict->next) {
          if ((!dict->languageCode.empty() && SameNoCase(dict->languageCode, language)) ||
              SameNoCase(dict->name.View(), language.View())) {
            language = dict->name;
            languageName = dict->name;
            languageFlag = dict->rightToLeft;
            return entry;
          }
        }
        // An ISO 639 code, turned into its English name when it was read.
        const XELWideString english = languageCodes.NameOfCode(language);
        if (!english.IsEmpty() || !(language == metaLanguageText_)) {
          if (!english.IsEmpty()) language = english;
          languageName = language;
          SetFlagOfLanguage(language);
          return entry;
        }
      }
      SampleLanguage(budget, markup, languageName, entry);
      SetFlagOfLanguage(languageName);
      return entry;
    }
  }

  // Dictionary scores, candidate by candidate; the program's own header
  // settles the question at once.
  if (ScoreTrials(budget, markup, SampleHasNulBytes(budget)) != nullptr) {
    if (!headerLanguage.IsEmpty()) {
      languageName = headerLanguage;
      SetFlagOfLanguage(languageName);
    } else {
      SampleLanguage(budget, markup, languageName, headerCodepage);
    }
    return headerCodepage;
  }
  XELSpellCheckCodepage* best = detector.BestCodepage();
  // A sample that reads as valid UTF-8 with characters beyond ASCII is
  // UTF-8, also where an 8-bit page scored as high or higher: its words
  // beyond ASCII are mostly names and signs that no dictionary holds, so
  // the two readings score alike but for chance. A sample with NUL bytes is
  // left to the wide forms.
  if (XELSpellCheckCodepage* utf8 = detector.FindCodepage(kXELCodepageUTF8);
      utf8 != nullptr && utf8->task != nullptr && utf8->task->validMultiByteUtf8 && !utf8->task->nulBytes)
    best = utf8;
  if (best != nullptr) {
    languageName = detector.BestDictName(best);
    SetFlagOfLanguage(languageName);
  }
  return best;
}

void XELImport::ScoreTrial(
    XELSpellCheckTask* task, std::int32_t budget, bool markup,
    const std::function<void(const TrialMark&, const std::vector<XELImportItem*>&)>& beforeRewind) {
  const TrialMark mark = MarkTrial();
  std::vector<XELImportItem*> steps;
  std::int32_t total = 0;
  utf8Unreadable_ = utf8MultiByte_ = 0;
  for (;;) {
    const std::int32_t result = TokenizeStream(task->codepage, kSampleUnits);
    if (beforeRewind) steps.push_back(lastItem);
    total += ScanSample(task, markup);
    if (headerCodepage != nullptr || result != kTokenizeLimit || total >= budget) break;
  }
  if (task->codepage->number == kXELCodepageUTF8) task->validMultiByteUtf8 = utf8Unreadable_ == 0 && utf8MultiByte_ > 0;
  if (beforeRewind) beforeRewind(mark, steps);
  Rewind(mark);
}

void XELImport::ReplayTrial(XELSpellCheckTask* task, bool markup, XELImportItem* from,
                            const std::vector<XELImportItem*>& steps) {
  XELImportItem* const first = firstItem;
  XELImportItem* const last = lastItem;
  partStart = from;
  for (XELImportItem* cut : steps) {
    // The list ends at the step's last token, as it did when the trial
    // scanned there: a word's neighbour beyond it is not seen yet.
    XELImportItem* const rest = cut != nullptr ? cut->next : firstItem;
    if (cut != nullptr) {
      cut->next = nullptr;
    } else {
      firstItem = nullptr;
    }
    lastItem = cut;
    ScanSample(task, markup);
    if (cut != nullptr) {
      cut->next = rest;
    } else {
      firstItem = first;
    }
    lastItem = last;
  }
}

bool XELImport::BytesWalked(const TrialMark& mark, bool (&present)[256]) const {
  std::fill(std::begin(present), std::end(present), false);
  const XELImportBin* item = mark.readItem != nullptr ? mark.readItem : firstOutput;
  std::int32_t from = mark.readItem != nullptr ? mark.readOffset : 0;
  for (; item != nullptr; item = item->next, from = 0) {
    if (item->kind == kXELBinData) return false;
    const std::int32_t to = item == readItem ? std::min(readOffset, item->used) : item->used;
    if (item->kind == kXELBinBytes)
      for (std::int32_t at = std::max(from, 0); at < to; ++at) present[item->buffer[at]] = true;
    if (item == readItem) break;
  }
  return true;
}

bool XELImport::ReadingOfBytes(const XELSpellCheckCodepage* page, std::int32_t (&reading)[256]) {
  if (page->number == kXELCodepageUTF8) {
    for (int byte = 0; byte < 256; ++byte) reading[byte] = byte < 0x80 ? byte : kNoReading;
    return true;
  }
  if (page->number < 0) return false;
  inputEncoding = page->number;
  if (!ReadThroughByteTable()) return false;
  for (int byte = 0; byte < 256; ++byte) reading[byte] = byteMapped_[byte] ? byteTable_[byte] : kNoUnit;
  return true;
}

XELSpellCheckTask* XELImport::ScoreTrials(std::int32_t budget, bool markup, bool nulBytes) {
  XELSpellCheckTask* found = nullptr;
  if (ScoreTrialsSideBySide(budget, markup, nulBytes, found)) return found;
  for (XELSpellCheckTask* task = detector.FirstTask(); task != nullptr; task = task->next) {
    task->nulBytes = nulBytes;
    headerCodepage = nullptr;
    headerLanguage.Clear();
    ScoreTrial(task, budget, markup);
    if (headerCodepage != nullptr) return task;
  }
  return nullptr;
}

// The trials read the part's bytes and write only their own tokens and
// their task's scores, so each may run on an engine of its own: the
// engine's tokens and read position are where this engine's trial would
// start, and the detector's score memo takes words from every thread.
// What a trial would leave behind here is then put back in list order:
// the first task whose sample holds the tagged header wins, and the tasks
// after it keep the scores they had, as if never tried.
bool XELImport::ScoreTrialsSideBySide(std::int32_t budget, bool markup, bool nulBytes, XELSpellCheckTask*& found) {
  found = nullptr;
  std::vector<XELSpellCheckTask*> tasks;
  for (XELSpellCheckTask* task = detector.FirstTask(); task != nullptr; task = task->next) tasks.push_back(task);
  const std::uint32_t cores = detectionWorkers != 0 ? detectionWorkers : XELUsableCores();
  const std::size_t threads = std::min<std::size_t>({cores, tasks.size(), kMostTrialThreads});
  if (threads < 2) return false;
  // A trial here starts on no pending run, with the part's tokens all its
  // own (and the token before them no special character, which a first
  // word next to it would count as noise): so does one on a fresh engine.
  if (elementMode != 0 || runLength != 0 || runFlags != 0 || partStart != lastItem ||
      (partStart != nullptr && partStart->kind == kXELItemSpecial))
    return false;
  CloseOpenItem();
  XELImportBin* const start = readItem != nullptr ? readItem : firstOutput;
  // A trial stops at the end of the part. A picture up to there would be
  // registered with the engine that met it.
  std::int64_t bytes = 0;
  for (const XELImportBin* item = start; item != nullptr; item = item->next) {
    if (item->kind == kXELBinData) return false;
    if (item->kind == kXELBinControl && item->subCode == kXELItemEndOfPart) break;
    if (item->kind == kXELBinBytes) bytes += item->used - (item == readItem ? std::max(readOffset, 0) : 0);
  }
  if (bytes < detectionLeastBytes) return false;

  // What the tasks after a header's would have kept.
  struct Before {
    std::int32_t wordHits, wideWords, wideWordHits;
    bool nulBytes;
    std::vector<std::pair<double, std::int32_t>> records;
  };
  struct Outcome {
    std::int32_t headerPage = 0;
    bool header = false;
    XELWideString headerLanguage;
  };
  std::vector<Before> before(tasks.size());
  for (std::size_t k = 0; k < tasks.size(); ++k) {
    before[k].wordHits = tasks[k]->wordHits;
    before[k].wideWords = tasks[k]->wideWords;
    before[k].wideWordHits = tasks[k]->wideWordHits;
    before[k].nulBytes = tasks[k]->nulBytes;
    for (const XELSpellCheckTaskDict* e = tasks[k]->first; e != nullptr; e = e->next)
      before[k].records.emplace_back(e->score, e->markupCount);
  }
  std::vector<Outcome> outcomes(tasks.size());
  std::vector<std::unique_ptr<XELImport>> engines(threads);
  // The slowest trials first, so that none of them starts last: code pages
  // of longer characters go through the converter a character at a time.
  // (UTF-8, the first of the list to score most words, stays ahead: it
  // fills the score memo for the others.)
  std::vector<std::size_t> order(tasks.size());
  for (std::size_t k = 0; k < tasks.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const auto rank = [&](std::size_t k) {
      const XELSpellCheckCodepage* page = tasks[k]->codepage;
      return page->number == kXELCodepageUTF8 ? 0 : page->number >= 0 && page->maxBytesPerChar > 1 ? 1 : 2;
    };
    return rank(a) < rank(b);
  });
  std::atomic<std::size_t> next{0};
  // The first task known to hold the header: later ones need no trial.
  std::atomic<std::size_t> firstHeader{tasks.size()};
  // Each task is tried once, by whichever thread claims it first.
  std::unique_ptr<std::atomic<bool>[]> claimed(new std::atomic<bool>[tasks.size()]);
  for (std::size_t k = 0; k < tasks.size(); ++k) claimed[k].store(false);
  const auto work = [&](XELImport& engine, const std::atomic<bool>& stop) {
    const XELShortStringBatch shortTexts;
    const XELImportTextArena::Scope ownTexts(engine.texts);
    // A trial's tokens serve every code page that reads the bytes it read
    // as its own page did (an ASCII text reads alike in most of them): the
    // tokens are the same, and so are the walk and where it stops; only the
    // scores differ. Not where a tagged header was met, whose reading
    // splits words.
    const auto share = [&](std::size_t k, const TrialMark& mark, const std::vector<XELImportItem*>& steps) {
      bool present[256];
      std::int32_t own[256];
      std::int32_t other[256];
      if (engine.headerCodepage != nullptr || engine.headerMarkerSeen_ || !engine.BytesWalked(mark, present) ||
          !engine.ReadingOfBytes(tasks[k]->codepage, own))
        return;
      for (int byte = 0; byte < 256; ++byte)
        if (present[byte] && own[byte] == kNoReading) return;
      // A few followers each, so that the other threads keep their share.
      std::size_t followers = std::max<std::size_t>(1, tasks.size() / threads);
      for (std::size_t j = 0; j < tasks.size() && followers > 0; ++j) {
        if (j == k || claimed[j].load() || j > firstHeader.load() || !engine.ReadingOfBytes(tasks[j]->codepage, other))
          continue;
        bool same = true;
        for (int byte = 0; byte < 256 && same; ++byte) same = !present[byte] || own[byte] == other[byte];
        if (!same || claimed[j].exchange(true)) continue;
        --followers;
        tasks[j]->nulBytes = nulBytes;
        engine.ReplayTrial(tasks[j], markup, mark.partStart, steps);
      }
    };
    for (;;) {
      const std::size_t taken = next.fetch_add(1);
      if (taken >= tasks.size() || stop.load(std::memory_order_relaxed)) break;
      const std::size_t k = order[taken];
      if (k > firstHeader.load() || claimed[k].exchange(true)) continue;
      engine.readItem = start;
      engine.readOffset = readItem != nullptr ? readOffset : 0;
      engine.headerCodepage = nullptr;
      engine.headerLanguage.Clear();
      engine.headerMarkerSeen_ = false;
      tasks[k]->nulBytes = nulBytes;
      engine.ScoreTrial(tasks[k], budget, markup, [&](const TrialMark& mark, const std::vector<XELImportItem*>& steps) {
        share(k, mark, steps);
      });
      if (engine.headerCodepage != nullptr) {
        outcomes[k].header = true;
        outcomes[k].headerPage = engine.headerCodepage->number;
        std::size_t seen = firstHeader.load();
        while (k < seen && !firstHeader.compare_exchange_weak(seen, k)) {
        }
      }
      outcomes[k].headerLanguage = engine.headerLanguage;
    }
  };
  const std::atomic<bool> never{false};
  // The engines are made and destroyed on this thread: making one
  // registers it with process-wide tables that are not locked.
  const std::exception_ptr failure = RunBlocksSideBySide(
      threads,
      [&] {
        for (std::unique_ptr<XELImport>& engine : engines) {
          engine = std::make_unique<XELImport>();
          engine->foldSpaces = foldSpaces;
        }
      },
      [&](std::size_t b, const std::atomic<bool>& stop) { work(*engines[b], stop); },
      [&] { work(*engines[0], never); });
  engines.clear();
  if (failure != nullptr) std::rethrow_exception(failure);

  std::size_t header = tasks.size();
  for (std::size_t k = 0; k < tasks.size() && header == tasks.size(); ++k)
    if (outcomes[k].header) header = k;
  for (std::size_t k = header + 1; k < tasks.size(); ++k) {
    tasks[k]->wordHits = before[k].wordHits;
    tasks[k]->wideWords = before[k].wideWords;
    tasks[k]->wideWordHits = before[k].wideWordHits;
    tasks[k]->nulBytes = before[k].nulBytes;
    std::size_t r = 0;
    for (XELSpellCheckTaskDict* e = tasks[k]->first; e != nullptr; e = e->next, ++r)
      std::tie(e->score, e->markupCount) = before[k].records[r];
  }
  const std::size_t last = header < tasks.size() ? header : tasks.size() - 1;
  headerCodepage = header < tasks.size() ? detector.FindCodepage(outcomes[header].headerPage) : nullptr;
  headerLanguage = outcomes[last].headerLanguage;
  found = header < tasks.size() ? tasks[header] : nullptr;
  return true;
}

bool XELImport::SampleHasNulBytes(std::int32_t budget) {
  CloseOpenItem();
  // A UTF-32 sample of `budget` units spans four times as many bytes.
  std::int64_t left = static_cast<std::int64_t>(budget > 0 ? budget : 0) * 4 + 1024;
  const XELImportBin* item = readItem != nullptr ? readItem : firstOutput;
  std::int32_t offset = item == readItem ? readOffset : 0;
  for (; item != nullptr && left > 0; item = item->next, offset = 0) {
    if (item->kind == kXELBinControl && item->subCode == kXELItemEndOfPart) break;
    if (item->kind != kXELBinBytes || offset >= item->used) continue;
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(item->used - std::max(offset, 0), left));
    if (std::memchr(item->buffer + std::max(offset, 0), 0, count) != nullptr) return true;
    left -= static_cast<std::int64_t>(count);
  }
  return false;
}

void XELImport::SampleLanguage(std::int32_t budget, bool markup, XELWideString& languageName,
                               const XELSpellCheckCodepage* entry) {
  languageName.Clear();
  if (entry == nullptr || entry->task == nullptr) return;
  headerCodepage = nullptr;
  headerLanguage.Clear();
  const TrialMark mark = MarkTrial();
  std::int32_t total = 0;
  for (;;) {
    const std::int32_t result = TokenizeStream(entry, kSampleUnits);
    const std::int32_t scanned = ScanSample(entry->task, markup);
    if (!headerLanguage.IsEmpty() || result != kTokenizeLimit) break;
    total += scanned;
    if (total >= budget) break;
  }
  Rewind(mark);
  if (!headerLanguage.IsEmpty()) {
    languageName = headerLanguage;
    return;
  }
  if (const XELSpellCheckDict* dict = detector.BestDict(entry)) {
    languageName = dict->name;
    languageFlag = dict->rightToLeft;
  }
}

// --- The sample scan ----------------------------------------------------------------------

XELImportItem* XELImport::ScanHeaderBlock(XELImportItem* marker) {
  XELImportItem* cursor = marker;
  ReadLine(cursor);  // the marker's own line
  partStart = cursor != nullptr ? cursor->prev : lastItem;
  while (cursor != nullptr) {
    XELImportItem* lineStart = cursor;
    const XELWideString line = XELTrim(ReadLine(cursor));
    const std::u16string_view text = line.View();
    const auto value = [&](const XELWideString& key) {
      return XELTrim(XELWideString::Copy(line, key.Length(), line.Length() - key.Length()));
    };
    bool finish = false;
    if (text.starts_with(authorKey.View()) || text.starts_with(titleKey.View())) {
      // read by the header-token pass
    } else if (text.starts_with(codepageKey.View())) {
      const std::int32_t number = XELToInt(value(codepageKey), 0x7FFFFFFF);
      headerCodepage = number != 0x7FFFFFFF ? detector.FindCodepage(number) : nullptr;
    } else if (text.starts_with(languageKey.View())) {
      headerLanguage = value(languageKey);
    } else if (text.starts_with(headerFinish.View())) {
      finish = true;
    } else {
      return lineStart;  // the header ends before this line
    }
    partStart = cursor != nullptr ? cursor->prev : lastItem;
    if (finish) break;
  }
  return cursor;
}

std::int32_t XELImport::ScanSample(XELSpellCheckTask* task, bool markup) {
  std::int32_t result = 0;
  if (task == nullptr) return 0;
  XELImportItem* item = partStart != nullptr ? partStart->next : firstItem;
  while (item != nullptr) {
    if (item->kind != kXELItemWord) {
      item = item->next;
      continue;
    }
    const std::u16string_view text = item->text.View();
    if (markup && !text.empty() && text[0] == u'<') {
      std::int32_t sum = 0;
      XELImportItem* end = item;
      for (; end != nullptr; end = end->next) {
        if (end->kind != kXELItemWord) continue;
        sum += end->text.Length();
        if (EndsWith(end->text, u'>')) break;
        if (sum > kLongTag) break;
      }
      if (end == nullptr) return result;  // tokenizing more may close it
      if (EndsWith(end->text, u'>')) {
        task->AddMarkup(sum);
      } else {
        // A "<" that opens no tag must not swallow the sample.
        result += sum;
        task->Penalise(sum);
      }
      partStart = end;
      item = end->next;
      continue;
    }
    const std::size_t marker = text.find(headerStart.View());
    if (marker != std::u16string_view::npos) {
      headerMarkerSeen_ = true;
      XELImportItem* start = marker > 0 ? SplitWordItem(item, static_cast<std::int32_t>(marker)) : item;
      if (start == item && marker > 0) {
        item = item->next;  // too short to split: not a header
        continue;
      }
      item = ScanHeaderBlock(start);
      if (headerCodepage != nullptr) return result;
      continue;
    }

    partStart = item;
    result += item->text.Length();
    const int noise =
        (item->prev != nullptr && item->prev->kind == kXELItemSpecial ? 1 : 0) +
        (item->SpacesAfter() == 0 && item->next != nullptr && item->next->kind == kXELItemSpecial ? 1 : 0);
    if (noise > 0) {
      task->Penalise(noise + item->text.Length());
      item = item->next;
      continue;
    }
    // A byte sequence the candidate cannot decode (the decoder's U+FFFF)
    // argues against it. Without this, a text whose accented words are in no
    // dictionary scores the same in its real code page and in UTF-8, and
    // the tie goes to UTF-8, which shows every such letter as garbage.
    if (text.find(u'\uFFFF') != std::u16string_view::npos) {
      task->Penalise(item->text.Length());
      item = item->next;
      continue;
    }
    // Letters beyond ASCII that came out of valid UTF-8 sequences argue for
    // UTF-8: such sequences hardly ever arise from 8-bit text by chance, and
    // the same bytes read in an 8-bit page are pairs of unlikely letters that
    // no dictionary holds either.
    if (task->codepage != nullptr && task->codepage->number == kXELCodepageUTF8) {
      std::int32_t beyondAscii = 0;
      for (char16_t unit : text) beyondAscii += unit >= 0x80 ? 1 : 0;
      if (beyondAscii > 0) task->Penalise(-beyondAscii);
    }
    // Most words hold no character reference: they are scored where they
    // stand, without a copy.
    if (text.find(u'&') == std::u16string_view::npos) {
      if (!text.empty()) task->ScoreRun(text.data(), static_cast<std::int32_t>(text.size()));
    } else {
      const XELWideString word = entities.Decode(item->text.Wide());
      task->ScoreRun(word.CStr(), word.Length());
    }
    item = item->next;
  }
  return result;
}
