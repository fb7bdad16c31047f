// The file-system wrappers and path helpers every caller goes through. Paths
// are UTF-16 (XELWideString, or std::u16string for the W forms) and reach the
// kernel as UTF-8 through the file layer (win::Files()). "/" is the only
// separator; ":" is an ordinary character. No wrapper throws: failures come
// back as -1 handles, false, -1 sizes, kind 0 or the numbered copy codes.
#pragma once
#include <cstdint>
#include <string>

#include "XELWideString.h"
#include "platform/win/win_file.h"

// --- Files and folders ------------------------------------------------------

// Creates (or empties) a file for reading and writing.
win::FileHandle XELFileCreateW(const std::u16string& path);
win::FileHandle XELFileCreate(const XELWideString& path);
// Creates the missing folders of the path first.
win::FileHandle XELFileCreateWithFolders(const XELWideString& path);
// Opens an existing file. For writing, a read-only file is made writable
// first (-1 when the file is missing or that fails); reading never changes
// anything about the file.
win::FileHandle XELFileOpenW(const std::u16string& path, bool forWriting);
win::FileHandle XELFileOpen(const XELWideString& path, bool forWriting);
// Opens for reading and writing, creating the file when missing (a
// read-only file is made writable first).
win::FileHandle XELFileOpenAlways(const XELWideString& path);

bool XELDeleteFile(const XELWideString& path);
// Into the desktop's trash, restorable; false when no trash takes it (the
// item then stays).
bool XELDeleteToRecycleBin(const XELWideString& path);
bool XELRemoveDirectory(const XELWideString& path);
// Fails when the new name exists.
bool XELMoveFile(const XELWideString& from, const XELWideString& to);
bool XELCreateDirectory(const XELWideString& path);

// Attribute bits (1 read-only, 2 hidden, 16 folder, 0x400 link) or -1.
std::int32_t XELGetFileAttributesW(const std::u16string& path);
std::int32_t XELGetFileAttributes(const XELWideString& path);
// Only the read-only bit can be changed here.
bool XELSetFileAttributesW(const std::u16string& path, std::int32_t attributes);
bool XELSetFileAttributes(const XELWideString& path, std::int32_t attributes);
// Exists and is not a folder.
bool XELFileExistsW(const std::u16string& path);
bool XELFileExists(const XELWideString& path);
// An existing folder (one trailing "/" ignored).
bool XELDirectoryExistsW(const std::u16string& path);
bool XELDirectoryExists(const XELWideString& path);
bool XELPathExists(const XELWideString& path);
// The absolute form against the current folder, "." and ".." folded away
// (links are not resolved); empty on failure.
XELWideString XELExpandFileName(const XELWideString& path);
// A shared library (dlopen); null on failure.
void* XELLoadLibrary(const XELWideString& path);

// --- Path helpers (no file-system access) -------------------------------------

std::u16string XELExtractFilePathW(const std::u16string& path);
XELWideString XELExtractFilePath(const XELWideString& path);
std::u16string XELExtractFileNameW(const std::u16string& path);
XELWideString XELExtractFileName(const XELWideString& path);
std::u16string XELExtractFileExtW(const std::u16string& path);
XELWideString XELExtractFileExt(const XELWideString& path);
std::u16string XELExtractFileNameNoExtW(const std::u16string& path);
XELWideString XELExtractFileNameNoExt(const XELWideString& path);
XELWideString XELChangeFileExt(const XELWideString& path, const XELWideString& extension);
// "\" becomes "_"; control units, '"', '*', '/', ':', '<', '>', '?', '@',
// '|' and 127 are removed.
std::u16string XELMakeValidFileNameW(const std::u16string& name);
XELWideString XELMakeValidFileName(const XELWideString& name);
// Keeps the separators and removes what XELMakeValidFileName removes.
std::u16string XELMakeValidPathW(const std::u16string& path);
// Makes sure the folder exists, creating every missing level.
bool XELForceDirectories(const XELWideString& path);

// --- Copies, sizes and times ------------------------------------------------------

// 0 success, 1 source handle -1, 2 target handle -1, 3 seek or read failure,
// 4 write failure. The handles stay open where the copy ended.
std::int32_t XELCopyFileData(win::FileHandle source, win::FileHandle target, std::int32_t bufferBits);
// 0 success, 1 source cannot be opened, 2 target cannot be created, else the
// code of XELCopyFileData.
std::int32_t XELCopyFile(const XELWideString& source, const XELWideString& target, std::int32_t bufferBits);
// The size of the file (stat, so files other programs hold open work too);
// -1 when it is not found.
std::int64_t XELGetFileSize(const XELWideString& path);
// Size, creation and last-write time as 32-bit halves; the time kind 1
// (FILETIME), or 0 when not found (the out values untouched).
std::int32_t XELGetFileInfo(const XELWideString& path, std::uint32_t& sizeLow, std::uint32_t& sizeHigh,
                            std::uint32_t& creationLow, std::uint32_t& creationHigh, std::uint32_t& writeLow,
                            std::uint32_t& writeHigh);
// Local date-time (days since 30 December 1899) of a FILETIME (kind 1) or a
// DOS date-time in low (kind 2); 0 for other kinds or failed conversions.
double XELFileTimeToDateTime(std::int32_t kind, std::uint32_t low, std::uint32_t high);
