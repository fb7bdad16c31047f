// The book's text read as runs of characters, for the find function, the
// speech drivers and the audio export: what lies between the runs (spaces,
// styles, objects, paragraph ends) is skipped. Every reader applies the
// edited paragraphs.
#pragma once
#include <cstdint>

#include "XELWideString.h"

class XELContainerOpenedFile;
class XELParagInfo;
class XELOpt;

// Where the first text atom at or after start begins; end when there is none
// before end.
std::int64_t XELBookTextSkipToText(XELContainerOpenedFile* stream, XELParagInfo* index, const XELOpt* edits,
                                   std::int64_t start, std::int64_t end);

// The next run at or after the position (empty when there is none), the
// paragraph ends passed on the way, and the position moved to just after the
// run (or to where reading stopped).
XELWideString XELBookTextReadRun(XELContainerOpenedFile* stream, XELParagInfo* index, const XELOpt* edits,
                                 std::int64_t& position, std::int64_t end, std::int32_t& paragraphEnds);

// As XELBookTextReadRun, but a run ending in a hyphen after a letter is
// joined (without the hyphen) to the first run of the next paragraph, and
// runs that follow each other directly are joined. runStart is -1 when no
// run was found.
XELWideString XELBookTextReadRunJoined(XELContainerOpenedFile* stream, XELParagInfo* index, const XELOpt* edits,
                                       std::int64_t& position, std::int64_t end, std::int64_t& runStart);
