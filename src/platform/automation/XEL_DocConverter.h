// The document converters of the import (to RTF) and of the Word export:
// the word processor's and the office suite's. Both keep the bool result
// convention of their callers: false when the target file was written,
// true on any failure (and then nothing is known about the target).
//
// Both live for the whole run of the program; a converter becomes active on
// its first conversion, stays active for the following ones and is shut
// down by Quit / Terminate (end of an import run, end of a batch action of
// the library window, destruction). Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "XELWideString.h"
#include "automation_office.h"

// The word processor reached through its automation server. No such server
// exists on Linux: the converter reports every conversion as failed, and
// the import goes on to the office suite.
class XELDocConverter {
 public:
  XELDocConverter() = default;
  ~XELDocConverter() { Quit(); }
  XELDocConverter(const XELDocConverter&) = delete;
  XELDocConverter& operator=(const XELDocConverter&) = delete;

  bool ConvertToRtf(XELWideString source, XELWideString target);
  bool ConvertToDoc(XELWideString source, XELWideString target);
  // Safe at any time; nothing when not active.
  void Quit();
  bool Active() const { return active_ != 0; }
  // False: a word processor can be reached on this system.
  static bool Available() { return false; }

 private:
  bool Activate();

  std::int32_t version_ = 0;
  std::uint8_t active_ = 0;
  std::uint8_t started_ = 0;
};

// The office suite. Its first conversion prepares a private profile (macros
// off) and checks the program; later ones reuse it until Terminate.
class XELOpenDocConverter {
 public:
  // program: the suite's program (a path, or a name searched on PATH);
  // timeoutMs: the longest one conversion may take.
  explicit XELOpenDocConverter(std::string program = "soffice", int timeoutMs = 180000);
  ~XELOpenDocConverter() { Terminate(); }
  XELOpenDocConverter(const XELOpenDocConverter&) = delete;
  XELOpenDocConverter& operator=(const XELOpenDocConverter&) = delete;

  // Stores the source under the target path with the export filter (the
  // import asks for "Rich Text Format"). False on success.
  bool Convert(XELWideString filter, XELWideString source, XELWideString target);
  // Ends the connection: removes the private profile. It never ends an
  // instance of the suite the user runs. Nothing when not active.
  void Terminate();
  bool Active() const { return active_ != 0; }
  // The file URL of a path, every character outside the unreserved set
  // percent-encoded (UTF-8).
  static XELWideString MakeFileUrl(const XELWideString& path);

 private:
  automation::OfficeSuite suite_;
  std::uint8_t active_ = 0;
};
