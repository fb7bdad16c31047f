/*
 * Offers the Qt clipboard in the shape of Windows clipboard formats. Open copies the current
 * contents into a snapshot with a list of entries, and Formats and GetData answer from that copy
 * until Close or the next Open drops it. SetData does not touch the snapshot: it writes Unicode
 * text straight to the clipboard.
 */
#include "shell_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace shell {

namespace {

// Both RTF types map to one name, so Open lists only the first of them that is offered.
std::u16string NameOfMime(const QString& mime) {
  if (mime == QLatin1String("text/rtf") || mime == QLatin1String("application/rtf")) return u"Rich Text Format";
  if (mime == QLatin1String("text/html")) return u"HTML Format";
  return mime.toStdU16String();
}

}  // namespace

bool QtClipboard::Open() {
  Close();
  QClipboard* cb = QGuiApplication::clipboard();
  if (!cb) return false;
  const QMimeData* data = cb->mimeData();
  if (!data) return false;
  // Copy what is offered now: the clipboard may change while we read.
  snapshot_ = std::make_unique<QMimeData>();
  // Numbers are handed out afresh on each Open, so one kept from an earlier Open may mean another
  // format.
  std::uint32_t next = win::CF_FIRST_REGISTERED;
  if (data->hasText()) {
    snapshot_->setText(data->text());
    entries_.push_back({{win::CF_UNICODETEXT, {}}, {}});
  }
  std::vector<std::u16string> names;
  for (const QString& mime : data->formats()) {
    // Plain text is already listed as CF_UNICODETEXT; the prefix also covers types with a charset
    // after them.
    if (mime.startsWith(QLatin1String("text/plain"))) continue;
    std::u16string name = NameOfMime(mime);
    bool seen = false;
    for (const auto& n : names) seen = seen || n == name;
    if (seen) continue;
    names.push_back(name);
    snapshot_->setData(mime, data->data(mime));
    entries_.push_back({{next++, name}, mime});
  }
  return true;
}

std::vector<win::ClipboardFormat> QtClipboard::Formats() {
  std::vector<win::ClipboardFormat> out;
  for (const auto& e : entries_) out.push_back(e.format);
  return out;
}

bool QtClipboard::GetData(std::uint32_t format, std::vector<std::uint8_t>& out) {
  out.clear();
  if (!snapshot_) return false;
  for (const auto& e : entries_) {
    if (e.format.format != format) continue;
    if (format == win::CF_UNICODETEXT) {
      // The bytes are UTF-16 units, so "Hi" gives 4 bytes plus 2 for the ending NUL.
      QString text = snapshot_->text();
      const auto* p = reinterpret_cast<const std::uint8_t*>(text.utf16());
      out.assign(p, p + text.size() * 2);
      out.push_back(0);  // a NUL unit ends the text, as the system gives it
      out.push_back(0);
    } else {
      QByteArray bytes = snapshot_->data(e.mime);
      out.assign(bytes.begin(), bytes.end());
    }
    return true;
  }
  return false;
}

void QtClipboard::Close() {
  entries_.clear();
  snapshot_.reset();
}

bool QtClipboard::SetData(const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& formats) {
  QClipboard* cb = QGuiApplication::clipboard();
  if (!cb) return false;
  auto data = std::make_unique<QMimeData>();
  bool any = false;
  for (const auto& [format, bytes] : formats) {
    if (format == win::CF_UNICODETEXT) {
      // Units are read low byte first, 41 00 being "A", and an odd last byte is ignored. The text
      // ends at the first NUL, so padding after it is not pasted.
      std::size_t units = bytes.size() / 2;
      std::u16string text(units, u'\0');
      for (std::size_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
      auto nul = text.find(u'\0');
      if (nul != std::u16string::npos) text.resize(nul);
      data->setText(QString::fromStdU16String(text));
      any = true;
    }
    // The 8-bit text and the locale are Windows' own forms of the same text;
    // the Linux clipboard carries the Unicode text alone.
  }
  // Without Unicode text among the formats, the clipboard keeps what it had.
  if (!any) return false;
  // The clipboard takes ownership of the data, hence the release.
  cb->setMimeData(data.release());
  return true;
}

}  // namespace shell
