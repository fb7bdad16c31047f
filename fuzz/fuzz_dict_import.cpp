// The import of dictionary files takes any file a user picks: decoding and
// the conversion of the other list syntax must end for every input, never
// grow a line (a conversion only drops, trims and shortens, plus a '$' and
// "=" per line), and their result must load as a dictionary whose entries
// are what the line rules allow.
#include <cstddef>
#include <cstdint>
#include <string>

#include "speech/XELReplace.h"
#include "speech/XEL_DictFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const XELWideString text = XELDecodeDictionaryBytes(data, static_cast<std::int64_t>(size));
  const XELWideString converted = XELConvertDictionaryText(text);
  // Each line may gain a '$' and CR LF.
  if (converted.Length() > 3 * text.Length() + 3) __builtin_trap();
  XELReplaceDict dict;
  dict.ParseUnits(converted.CStr(), converted.Length());
  dict.BuildIndexes();
  for (const XELReplaceList& list : dict.lists)
    for (const XELReplaceListItem* e = list.first; e != nullptr; e = e->next)
      if (e->text.IsEmpty()) __builtin_trap();
  // What the editor would write reads back into as many entries.
  const std::u16string written = XELSpeechDictFileText(dict);
  XELReplaceDict back;
  back.ParseUnits(written.data(), static_cast<std::int64_t>(written.size()));
  for (int k = 0; k < 4; ++k)
    if (back.lists[k].count != dict.lists[k].count) __builtin_trap();
  return 0;
}
