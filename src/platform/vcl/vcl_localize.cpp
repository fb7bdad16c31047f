/*
 * Keeps interface texts per window and language, and feeds them from language files. Each
 * component registers with the single dispatcher for its lifetime; the dispatcher keeps its own
 * copy of everything read from files and hands it to components made later. A file named in
 * advance is read on the first request for its language, so lookups may trigger loading. Error
 * messages go separately through one replaceable handler behind a mutex.
 */
#include "vcl_localize.h"

#include <algorithm>
#include <fstream>
#include <mutex>

#include "platform/win/win_text.h"
#include "vcl_language.h"

namespace vcl {

TsiLang::TsiLang(std::string window) : window_(std::move(window)) {
  // The dispatcher keeps this bare pointer until the destructor unlinks it. Link reads the window
  // name, so window_ has to be set by now.
  TsiLangDispatcher::Instance().Link(this);
}

TsiLang::~TsiLang() {
  TsiLangDispatcher::Instance().Unlink(this);
}

void TsiLang::SetText(const std::string& key, int language, std::u16string text) {
  if (language >= 1 && language <= 5) texts_[language][key] = std::move(text);
}

std::u16string TsiLang::GetTextIn(const std::string& key, int language) const {
  if (language < 1 || language > 5) return {};
  // Loading calls SetText on this very component, so the lookup has to come after it.
  TsiLangDispatcher::Instance().LoadPending(language);
  auto it = texts_[language].find(key);
  return it == texts_[language].end() ? std::u16string() : it->second;
}

std::vector<std::string> TsiLang::Keys(int language) const {
  std::vector<std::string> keys;
  if (language < 1 || language > 5) return keys;
  TsiLangDispatcher::Instance().LoadPending(language);
  for (const auto& [key, text] : texts_[language]) keys.push_back(key);
  return keys;
}

// An empty text counts as missing, so a key whose text is empty in the active language also falls
// back to English.
std::u16string TsiLang::GetText(const std::string& key) const {
  std::u16string text = GetTextIn(key, vcl::ActiveLanguage());
  return text.empty() ? GetTextIn(key, 1) : text;
}

TsiLangDispatcher& TsiLangDispatcher::Instance() {
  static TsiLangDispatcher dispatcher;
  return dispatcher;
}

int TsiLangDispatcher::ActiveLanguage() const {
  return vcl::ActiveLanguage();
}

bool TsiLangDispatcher::SetActiveLanguage(int language) {
  if (language < 1 || language > 5) return false;
  // The texts are loaded before the switch and the callbacks, so handlers find the new language
  // ready.
  LoadPending(language);
  vcl::SetActiveLanguage(language);
  // Runs over a copy, because a handler may make a component and so grow components_ under the
  // loop. Each component in the copy has to live until its turn.
  for (TsiLang* c : std::vector<TsiLang*>(components_))
    if (c->OnLanguageChanged) c->OnLanguageChanged();
  return true;
}

const char* TsiLangDispatcher::LanguageName(int language) {
  static const char* names[] = {"", "English", "Russian", "German", "French", "Spanish"};
  return language >= 1 && language <= 5 ? names[language] : "";
}

void TsiLangDispatcher::Link(TsiLang* component) {
  components_.push_back(component);
  // Hands over texts read before the component existed. Files still waiting reach it through
  // components_ when they are read.
  auto it = loaded_.find(component->Window());
  if (it == loaded_.end()) return;
  for (const auto& [language, texts] : it->second)
    for (const auto& [key, text] : texts) component->SetText(key, language, text);
}

void TsiLangDispatcher::Unlink(TsiLang* component) {
  std::erase(components_, component);
}

void TsiLangDispatcher::LoadLanguageFileLater(const std::string& path, int language) {
  if (language < 1 || language > 5) return;
  // A second file for the language comes after the first, as when both are
  // read at once.
  LoadPending(language);
  // The slot is empty by now. An empty path stored here counts as no file waiting.
  pending_[language] = path;
}

void TsiLangDispatcher::LoadPending(int language) {
  if (language < 1 || language > 5 || pending_[language].empty()) return;
  const std::string path = std::move(pending_[language]);
  // Emptied before the file is read, because LoadLanguageFile calls LoadPending again and a path
  // left here would recurse without end. The move alone does not guarantee an empty string.
  pending_[language].clear();
  LoadLanguageFile(path, language);
}

std::u16string TsiLangDispatcher::LoadedText(const std::string& window, const std::string& key, int language) {
  LoadPending(language);
  const auto w = loaded_.find(window);
  if (w == loaded_.end()) return {};
  const auto l = w->second.find(language);
  if (l == w->second.end()) return {};
  const auto t = l->second.find(key);
  return t == l->second.end() ? std::u16string() : t->second;
}

int TsiLangDispatcher::LoadLanguageFile(const std::string& path, int language) {
  if (language < 1 || language > 5) return -1;
  // A file named earlier for the language is read first.
  LoadPending(language);
  std::ifstream in(path, std::ios::binary);
  if (!in) return -1;
  int taken = 0;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    first = false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    const auto eq = line.find('=');
    const auto dot = line.find('.');
    // A non-empty window and key must stand before the first '='. In "Main.Title=Open" the dot is
    // at 4 and the '=' at 10, so the key is the 5 characters from 5. Later dots belong to the key,
    // later '=' signs to the text.
    if (eq == std::string::npos || dot == std::string::npos || dot > eq || dot == 0 || dot + 1 == eq) continue;
    const std::string window = line.substr(0, dot), key = line.substr(dot + 1, eq - dot - 1);
    std::string value;
    for (std::size_t i = eq + 1; i < line.size(); ++i) {
      // A backslash before another character, or at the end of the line, is kept as it is.
      if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
        value.push_back('\n');
        ++i;
      } else {
        value.push_back(line[i]);
      }
    }
    std::u16string text = win::Utf8ToUtf16(value);
    // Stored even when a component exists, for later components and LoadedText. A repeated key
    // replaces the earlier text but still adds to the count.
    loaded_[window][language][key] = text;
    for (TsiLang* c : components_)
      if (c->Window() == window) c->SetText(key, language, text);
    ++taken;
  }
  return taken;
}

namespace {
std::mutex g_handlerMutex;
std::function<void(const std::u16string&)> g_errorHandler;
}  // namespace

void SetErrorMessageHandler(std::function<void(const std::u16string&)> handler) {
  std::lock_guard lock(g_handlerMutex);
  g_errorHandler = std::move(handler);
}

void ShowErrorMessage(const std::u16string& text) {
  std::function<void(const std::u16string&)> handler;
  {
    std::lock_guard lock(g_handlerMutex);
    // Copied under the lock and called outside it, so a handler may itself show a message or set
    // another handler without deadlocking on the mutex.
    handler = g_errorHandler;
  }
  if (handler) handler(text);
}

}  // namespace vcl
