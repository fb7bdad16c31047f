// The active interface language of the program's localisation: 1 English,
// 2 Russian, 3 German, 4 French, 5 Spanish. Code that picks code pages or
// texts by language reads it here; the localisation component sets it.
#pragma once

namespace vcl {

int ActiveLanguage();
void SetActiveLanguage(int language);

}  // namespace vcl
