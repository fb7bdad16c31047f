// Settings read from a global configuration (Global.cfg, or a profile of
// one) and a book's option record: whatever tree reads must reach the
// settings block without harm, and what exit writes from it must settle:
// loading it again and writing again gives the same tree. Seeds in
// corpus/global_settings/ (written with printf in the compact form): values
// that cannot be shown (disk-cache step -1, text formats 2 and 7, a NaN
// gamma, Speed priority with a gated reading mode), texts and flags (an
// odd-length skin name, a font name, book values), an empty tree and a cut
// record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "XEL_DefaultSettings.h"
#include "XEL_Options.h"
#include "XEL_Settings.h"

namespace {

int Append(void* context, const void* bytes, std::uint32_t count) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  out->insert(out->end(), static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + count);
  return 0;
}

// Loads the tree as the start does, lays it over as a book, and writes what
// exit would write.
std::vector<std::uint8_t> LoadAndStore(const XELOpt& tree) {
  XELDefaultSettings defaults;
  defaults.LoadFromConfig(tree);
  XELOptions settings;
  ++settings.UpdateLock;
  settings.Applying = 1;
  defaults.ApplyFontKinds(tree, settings);
  defaults.ApplyAll(settings);
  defaults.ApplyBookValues(tree, settings);
  settings.Applying = 0;
  --settings.UpdateLock;
  settings.FlushChanges();
  XELOpt out;
  XELDefaultSettings::StoreToConfig(settings, out);
  XELDefaultSettings::StoreBookValues(settings, out, true);
  std::vector<std::uint8_t> bytes;
  out.Write(Append, &bytes);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  XELOpt tree;
  try {
    XELOpt::ReadFromMemory(tree, data, size);
  } catch (const XELOptError&) {
    return 0;
  }
  std::vector<std::uint8_t> first = LoadAndStore(tree);
  XELOpt again;
  XELOpt::ReadFromMemory(again, first.data(), first.size());
  if (LoadAndStore(again) != first) std::abort();
  return 0;
}
