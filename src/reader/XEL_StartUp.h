// A record of what the start did, in order: the steps of the main window's
// creation and the files a second start handed over. Tests install a sink
// to check the order; with XEL_TRACE_FILE set in the environment the lines
// are also appended to that file (the end-to-end tests read it, since the
// windows that would show these events are not all there yet). With
// XEL_START_TIMES set each line also goes to stderr after the seconds since
// the process started and the CPU seconds of the calling thread: where a
// start spends its time, step by step.
#pragma once
#include <functional>
#include <string>

void XELStartTrace(const std::string& line);
// Replaces the in-process sink (null removes it).
void XELSetStartTraceSink(std::function<void(const std::string&)> sink);
