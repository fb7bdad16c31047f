// The system clipboard on Qt. Text is offered as CF_UNICODETEXT; RTF
// ("text/rtf", "application/rtf") as the registered "Rich Text Format"; HTML
// ("text/html") as the registered "HTML Format", as it is, without the
// Windows header (Linux has none); every other type as a registered format
// named by its MIME type.
#pragma once
#include <QMimeData>
#include <memory>

#include "platform/win/win_clipboard.h"

namespace shell {

class QtClipboard : public win::Clipboard {
 public:
  bool Open() override;
  std::vector<win::ClipboardFormat> Formats() override;
  bool GetData(std::uint32_t format, std::vector<std::uint8_t>& out) override;
  void Close() override;
  bool SetData(const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& formats) override;

 private:
  struct Entry {
    win::ClipboardFormat format;
    QString mime;  // empty for the text format
  };
  std::vector<Entry> entries_;
  std::unique_ptr<QMimeData> snapshot_;
};

}  // namespace shell
