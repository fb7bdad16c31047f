// The start's early page: the first page of the book the start imports,
// shown on the main window while the import window still writes the book.
#pragma once

class TQV_Main;

// Before the start's import: the page is wanted in the window's temporary
// folder and shown as soon as the start's thread has written it.
void XELMainWantEarlyPage(TQV_Main& window);
// After the import, whatever became of it: the page goes, with its file,
// and the window is as it would be had the page never shown.
void XELMainDropEarlyPage(TQV_Main& window);
// Whether the window shows the early page now.
bool XELMainShowsEarlyPage(const TQV_Main& window);
// After each paint of the window's reading surface: while that shows the
// early page, the start's thread, which holds the rest of the book's
// analysis back for the page's first paint, goes on.
void XELMainReadingSurfacePainted(const TQV_Main& window);
