// Dispatch of the desktop services (hot keys, clipboard) to what the window
// layer installed.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "win_clipboard.h"
#include "win_hotkey.h"

namespace win {

namespace {
// Guards both pointers below. It is held only while a pointer is copied or swapped, not while an
// installed object does its work.
std::mutex g_mutex;
std::shared_ptr<HotKeyRegistrar> g_registrar;
std::shared_ptr<Clipboard> g_clipboard;
}  // namespace

std::shared_ptr<HotKeyRegistrar> SetHotKeyRegistrar(std::shared_ptr<HotKeyRegistrar> registrar) {
  std::lock_guard lock(g_mutex);
  // After the swap the parameter holds the former registrar, so the caller gets it back and can
  // reinstall it later. A null argument uninstalls.
  std::swap(g_registrar, registrar);
  return registrar;
}

bool RegisterHotKey(std::int32_t id, std::uint32_t modifiers, std::uint32_t virtualKey) {
  std::shared_ptr<HotKeyRegistrar> r;
  {
    std::lock_guard lock(g_mutex);
    // The local copy keeps the registrar alive if another thread replaces it during the call.
    // Calling it outside the lock lets it re-enter these functions without deadlocking on the
    // non-recursive mutex.
    r = g_registrar;
  }
  return r && r->RegisterHotKey(id, modifiers, virtualKey);
}

void UnregisterHotKey(std::int32_t id) {
  std::shared_ptr<HotKeyRegistrar> r;
  {
    std::lock_guard lock(g_mutex);
    r = g_registrar;
  }
  if (r) r->UnregisterHotKey(id);
}

std::shared_ptr<Clipboard> SetClipboard(std::shared_ptr<Clipboard> clipboard) {
  std::lock_guard lock(g_mutex);
  std::swap(g_clipboard, clipboard);
  return clipboard;
}

std::shared_ptr<Clipboard> GetClipboard() {
  std::lock_guard lock(g_mutex);
  return g_clipboard;
}

std::uint32_t GetSystemDefaultLCID() {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  const char* value = nullptr;
  for (const char* n : names) {
    value = std::getenv(n);
    if (value && *value) break;
    // A variable that is set but empty counts as unset; without this reset an empty last one would
    // leave the loop as a non-null value.
    value = nullptr;
  }
  if (!value) return 1033;
  // Language and territory as in "ru_RU.UTF-8"; the locale ids of the
  // languages the program offers, plus the common others.
  static const struct {
    const char* prefix;
    std::uint32_t lcid;
  } table[] = {
      {"ru", 1049}, {"uk", 1058},    {"be", 1059},    {"bg", 1026},    {"de_AT", 3079}, {"de_CH", 2055},
      {"de", 1031}, {"fr_CA", 3084}, {"fr_BE", 2060}, {"fr_CH", 4108}, {"fr", 1036},    {"es_MX", 2058},
      {"es", 3082}, {"en_GB", 2057}, {"en_AU", 3081}, {"en_CA", 4105}, {"en", 1033},    {"it", 1040},
      {"pl", 1045}, {"cs", 1029},    {"hu", 1038},    {"pt_BR", 1046}, {"pt", 2070},    {"nl", 1043},
      {"sv", 1053}, {"fi", 1035},    {"da", 1030},    {"nb", 1044},    {"el", 1032},    {"tr", 1055},
      {"he", 1037}, {"ar", 1025},    {"ja", 1041},    {"ko", 1042},    {"zh_TW", 1028}, {"zh_HK", 3076},
      {"zh", 2052}, {"th", 1054},    {"vi", 1066},    {"lt", 1063},    {"lv", 1062},    {"et", 1061},
  };
  // The first prefix that fits wins, so a territory entry must stand before its bare language:
  // "de_AT.UTF-8" gives 3079, while "de_DE.UTF-8" falls through to "de" and 1031.
  for (const auto& e : table)
    if (std::strncmp(value, e.prefix, std::strlen(e.prefix)) == 0) return e.lcid;
  return 1033;
}

}  // namespace win
