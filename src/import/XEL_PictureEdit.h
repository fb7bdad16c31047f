// Editing the pictures of the book open in the reader: picture files added
// at the end of its picture list, the last picture deleted, and the book's
// "Images" stream rewritten from the list.
//
// Pictures are numbered by their place in the list and the book's text
// refers to them by number, so pictures are only added after the others and
// only the last one is deleted.
#pragma once
#include <cstdint>
#include <functional>

#include "XELWideString.h"
#include "XEL_Picture.h"

class XELImageList;
class XELReaderBook;

// Picture files of this size or larger are not added.
inline constexpr std::int64_t kXELPictureFileMaxBytes = 100'000'000;

// Adds a JPEG, PNG, GIF or BMP file (by its extension) that passes the
// picture check as a new last picture held in memory, named by the file
// name without folder; the kind that decoded is kept. False, with nothing
// added, for any other file, an empty or too large one, a short read or a
// refused picture.
bool XELAddPictureFile(XELImageList& pictures, const XELWideString& path, const XELPictureLimits& limits);

// Deletes the last picture; false when there is none.
bool XELDeleteLastPicture(XELImageList& pictures);

// Rewrites the open book's "Images" stream from its picture list inside an
// edit of the book file: count, data offset, then width, height, kind, size
// and name of every picture, then their bytes; no stream at all when the
// list is empty. `level` is the compression of the new stream (library
// option 36). `progress` (optional) gets steps 0 .. 2 * count - 1.
//
// The new stream is made entirely from bytes in memory and replaces the old
// one in a single change of the book file: every picture is read from the
// old stream before anything is changed, and a failure on the way leaves
// the book file with its old pictures (the library then takes the book
// back, as after any failed edit). True when the book file holds the list;
// its pictures are then read from the new stream again.
bool XELSavePictures(XELReaderBook& book, std::uint8_t level, const std::function<void(std::int32_t)>& progress = {});

// Names of 65535 UTF-16 units or more are stored with their first 65534.
inline constexpr std::uint32_t kXELPictureNameMax = 65534;
