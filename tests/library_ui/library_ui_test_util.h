// Books without files for the library window's tests: records made in
// memory and filed into the library's indexes through their setters.
#pragma once
#include <string>

#include "XEL_Library.h"

namespace libuitest {

inline XELLibraryFile* Book(XELLibrary& library, XELLibraryCollection* collection, std::u16string author,
                            std::u16string category = {}, std::u16string series = {}) {
  static int serial = 0;
  std::string n = std::to_string(++serial);
  auto* book = new XELLibraryFile(library, nullptr, collection, "100",
                                  XELWideString(u"/books/book" + std::u16string(n.begin(), n.end()) + u".qlb"));
  if (!series.empty()) book->SetSeries(XELWideString(series));
  if (!author.empty()) book->SetAuthor(XELWideString(author));
  if (!category.empty()) book->SetCategory(XELWideString(category));
  book->AddToAuthorTree();
  book->AddToCategoryTree();
  return book;
}

}  // namespace libuitest
