// Writing a whole new book container (see XEL_BookWrite.h).
#include "XEL_BookWrite.h"

#include <string>

#include "XELKeys.h"
#include "XEL_Files.h"

XELBookWriteError::XELBookWriteError(int line)
    : std::runtime_error(std::string(Unit()) + " line " + std::to_string(line)), line_(line) {}

XELBookWriter::~XELBookWriter() {
  Abandon();
}

bool XELBookWriter::Begin(const XELWideString& path, std::uint8_t level, std::uint32_t cacheLimit) {
  Abandon();
  path_ = path;
  level_ = level;
  win::FileHandle host = XELFileCreate(path);
  if (host == win::INVALID_HANDLE_VALUE) return false;
  win::FileSystem& fs = win::Files();
  if (fs.Write(host, kBookSignature.data(), kBookSignatureSize) != kBookSignatureSize) {
    fs.Close(host);
    XELDeleteFile(path);
    return false;
  }
  container_ = std::make_unique<XELContainer>();
  open_ = true;
  try {
    security_ = container_->AddSecurityFromTable(XELKeys::BookKeyTable(), XELCrypt::kTableBytes,
                                                 XELKeys::kBookSecurityBlockSize);
    container_->Create(host, path.View(), cacheLimit, security_, level, kBookSignatureSize, kBookDigestLength,
                       XELKeys::Seed(XELKeyId::ContainerDigest));
    // A failure anywhere ends the whole write and the file goes, so a
    // stream's close need not wait for its last clusters.
    container_->SetCloseAhead(true);
  } catch (...) {
    if (!container_->IsOpen()) fs.Close(host);
    throw;
  }
  return true;
}

XELContainerOpenedFile* XELBookWriter::CreateStream(std::u16string_view name) {
  return CreateStream(name, level_);
}

XELContainerOpenedFile* XELBookWriter::CreateStream(std::u16string_view name, std::uint8_t level) {
  return container_->CreateFile(name, kBookRootFolder, level, security_);
}

std::vector<std::uint32_t> XELIndexDifferences(const std::vector<std::int64_t>& positions) {
  std::vector<std::uint32_t> out;
  if (positions.size() > 1) out.reserve(positions.size() - 1);
  for (std::size_t i = 1; i < positions.size(); ++i) {
    // Compared as unsigned 64-bit so that a position that went backwards is
    // out of range too, never a wrapped small difference.
    const std::uint64_t d = static_cast<std::uint64_t>(positions[i]) - static_cast<std::uint64_t>(positions[i - 1]);
    if (positions[i] <= positions[i - 1] || d >= (std::uint64_t{1} << 32))
      throw XELBookWriteError(XELBookWriteError::kIndexDifference);
    out.push_back(static_cast<std::uint32_t>(d));
  }
  return out;
}

void XELBookWriter::WriteIndex(std::u16string_view name, const std::vector<std::int64_t>& positions) {
  std::vector<std::uint32_t> d = XELIndexDifferences(positions);
  std::vector<std::uint8_t> bytes(4 * d.size());
  for (std::size_t i = 0; i < d.size(); ++i)
    for (int k = 0; k < 4; ++k) bytes[4 * i + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(d[i] >> (8 * k));
  XELContainerOpenedFile* f = CreateStream(name);
  // Written in pieces that fit the signed 32-bit count of a write.
  constexpr std::size_t kPiece = 1u << 20;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    std::size_t n = std::min(kPiece, bytes.size() - at);
    f->Write(bytes.data() + at, static_cast<std::int32_t>(n), static_cast<std::int64_t>(at));
  }
  container_->CloseFile(f);
}

void XELBookWriter::Finish() {
  // When the close fails the writer stays open, so that Abandon (or the
  // destructor) removes the file.
  container_->Close();
  open_ = false;
  container_.reset();
  security_ = nullptr;
}

void XELBookWriter::Abandon() {
  if (!open_) return;
  open_ = false;
  try {
    if (container_ != nullptr) container_->Close();
  } catch (...) {
    // The file goes anyway.
  }
  container_.reset();
  security_ = nullptr;
  XELDeleteFile(path_);
}
