// Localisation components: every window has one, holding its texts by key in
// the five interface languages (1 English, 2 Russian, 3 German, 4 French,
// 5 Spanish); the dispatcher knows every component and which language is
// active. A text missing in the active language falls back to English.
//
// Texts in other languages are loaded from UTF-8 files of lines
// "Window.Key=Text" (a "\n" in the text stands for a line break); blank
// lines and lines starting with ";" are ignored.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vcl {

class TsiLangDispatcher;

class TsiLang {
 public:
  // The component of one window, linked to the program's dispatcher.
  explicit TsiLang(std::string window);
  ~TsiLang();
  TsiLang(const TsiLang&) = delete;
  TsiLang& operator=(const TsiLang&) = delete;

  const std::string& Window() const { return window_; }
  void SetText(const std::string& key, int language, std::u16string text);
  // The text in the active language, else in English, else empty.
  std::u16string GetText(const std::string& key) const;
  std::u16string GetTextIn(const std::string& key, int language) const;
  // The keys that have a text in the language.
  std::vector<std::string> Keys(int language) const;
  // Called after the active language changed.
  std::function<void()> OnLanguageChanged;

 private:
  std::string window_;
  std::map<std::string, std::u16string> texts_[6];  // by language, 1-5
};

class TsiLangDispatcher {
 public:
  static TsiLangDispatcher& Instance();

  int ActiveLanguage() const;
  // Makes the language (1-5) active and tells every component; other values
  // are refused.
  bool SetActiveLanguage(int language);
  // Loads texts for a language; the number of texts taken, or -1 when the
  // file cannot be read. Lines naming a window without a component wait
  // until that component is made.
  int LoadLanguageFile(const std::string& path, int language);
  // Names the file of a language's texts without reading it: it is loaded
  // (as by LoadLanguageFile) when the language first becomes active or a
  // text of that language is first asked for. The start names the files of
  // every interface language, and the reader mostly shows one of them.
  void LoadLanguageFileLater(const std::string& path, int language);
  // Loads the file named for the language, if one waits.
  void LoadPending(int language);
  // A text the language files gave a window, whether or not the window has
  // a component (empty when none did).
  std::u16string LoadedText(const std::string& window, const std::string& key, int language);
  static const char* LanguageName(int language);
  // Every component now linked.
  const std::vector<TsiLang*>& Components() const { return components_; }

 private:
  friend class TsiLang;
  void Link(TsiLang* component);
  void Unlink(TsiLang* component);
  std::vector<TsiLang*> components_;
  // Files named by LoadLanguageFileLater and not read yet, by language.
  std::string pending_[6];
  // Texts loaded for windows: window -> language -> key -> text.
  std::map<std::string, std::map<int, std::map<std::string, std::u16string>>> loaded_;
};

// An error message box with one OK button. Tests replace the way it is shown.
void ShowErrorMessage(const std::u16string& text);
void SetErrorMessageHandler(std::function<void(const std::u16string&)> handler);

}  // namespace vcl
