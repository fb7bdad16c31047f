#include "XEL_DocConverter.h"

#include <unistd.h>

#include "automation_process.h"
#include "platform/win/win_text.h"

namespace {

std::string Utf8(const XELWideString& text) {
  // The automation strings end at their first NUL unit.
  std::u16string_view view = text.View();
  view = view.substr(0, view.find(u'\0'));
  return win::Utf16ToUtf8(view);
}

}  // namespace

bool XELDocConverter::Activate() {
  // Neither a running word processor to attach to nor one to create.
  started_ = 0;
  return false;
}

bool XELDocConverter::ConvertToRtf(XELWideString source, XELWideString target) {
  (void)source;
  (void)target;
  // The activation fails, so the converter stays inactive, writes nothing
  // and reports the failure; the import then tries the office suite.
  if (active_ == 0 && !Activate()) return true;
  return true;
}

bool XELDocConverter::ConvertToDoc(XELWideString source, XELWideString target) {
  return ConvertToRtf(std::move(source), std::move(target));
}

void XELDocConverter::Quit() {
  if (active_ == 0) return;
  active_ = 0;
  started_ = 0;
  version_ = 0;
}

XELOpenDocConverter::XELOpenDocConverter(std::string program, int timeoutMs) : suite_(std::move(program), timeoutMs) {}

bool XELOpenDocConverter::Convert(XELWideString filter, XELWideString source, XELWideString target) {
  if (active_ == 0) {
    if (!suite_.Start()) return true;
    active_ = 1;
  }
  std::string from = Utf8(source);
  if (!from.empty() && from[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) return true;
    from = std::string(cwd) + "/" + from;
  }
  return !suite_.Convert(from, Utf8(filter), Utf8(target));
}

void XELOpenDocConverter::Terminate() {
  if (active_ == 0) return;
  active_ = 0;
  suite_.Stop();
}

XELWideString XELOpenDocConverter::MakeFileUrl(const XELWideString& path) {
  return XELWideString(win::Utf8ToUtf16(automation::FileUrl(Utf8(path))));
}
