// The text that reading aloud speaks next: from the speech position to the
// end of the sentence or of the paragraph, read run by run from the book,
// rewritten by the pronunciation dictionaries and handed back run by run
// with the book positions the runs stand for.
#pragma once
#include <cstdint>
#include <functional>

#include "XELWideString.h"

class XELContainerOpenedFile;
class XELParagInfo;
class XELOpt;
class XELReplace;

struct XELSpeechBook {
  XELContainerOpenedFile* text = nullptr;
  XELParagInfo* rawIndex = nullptr;    // the imported text's lines
  XELParagInfo* chunkIndex = nullptr;  // the paragraphs of the layout in use
  const XELOpt* edits = nullptr;
  std::int64_t textEnd = 0;
};

// Reads one chunk from the position (moved past it) into the replacer's
// character list, applies the dictionaries and passes each remaining run to
// `queue`. first and last are the positions of the chunk's first and last
// run (-1 when it had none). False when the position has reached the end
// of the text and nothing was read.
bool XELReadSpeechChunk(const XELSpeechBook& book, std::int64_t& position, XELReplace& replace,
                        const std::function<void(const XELWideString& text, std::int64_t position)>& queue,
                        std::int64_t& first, std::int64_t& last);

// A chunk ends after a run of more than 2 units ending in one of these.
bool XELEndsSentence(const XELWideString& run);
