// System libraries that only rare features use (speech, sound output,
// resampling) are loaded at their first use rather than by the dynamic
// loader before main: each library linked at build time costs every start
// its mapping and relocations, and the speech chain alone brings about
// twenty libraries (the sound server's client with its codecs).
#pragma once

#include <dlfcn.h>

#include <string>

namespace win {

// The library of that name (its soname, as the package installs it),
// loaded once and kept for the whole process; null when it cannot be
// loaded, with the loader's reason in `error`.
inline void* LoadLateLibrary(const char* soname, std::string* error) {
  void* module = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr && error != nullptr) {
    const char* why = dlerror();
    *error = why != nullptr ? why : soname;
  }
  return module;
}

// One entry point of a loaded library into `out` (typed as the header
// declares it); false when the library lacks it.
template <typename F>
bool BindLateSymbol(void* module, const char* name, F* out) {
  *out = reinterpret_cast<F>(dlsym(module, name));
  return *out != nullptr;
}

// One entry point to bind: its exported name and where its address goes.
template <typename F>
struct LateEntry {
  const char* name;
  F* slot;
};
// Spelled out for compilers without class template argument deduction for
// aggregates (clang before 17).
template <typename F>
LateEntry(const char*, F*) -> LateEntry<F>;

// Loads the library and binds every entry; false, with the reason in
// `error`, when the library or any of the entry points is missing.
template <typename... F>
bool LoadLateApi(const char* soname, std::string* error, LateEntry<F>... entries) {
  void* module = LoadLateLibrary(soname, error);
  if (module == nullptr) return false;
  if ((BindLateSymbol(module, entries.name, entries.slot) && ...)) return true;
  if (error != nullptr) *error = std::string(soname) + " lacks an entry point";
  return false;
}

}  // namespace win
