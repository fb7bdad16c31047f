// A window's English texts given as one table at the place the window is
// made; its other languages come from the language files.
#pragma once
#include <cstddef>

#include "platform/vcl/vcl_localize.h"

namespace vcl {

struct EnglishText {
  const char* key;
  const char16_t* text;
};

template <std::size_t N>
void SetEnglishTexts(TsiLang& lang, const EnglishText (&texts)[N]) {
  for (const EnglishText& t : texts) lang.SetText(t.key, 1, t.text);
}

}  // namespace vcl
