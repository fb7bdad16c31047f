// The run loop over the job queue.
#include <exception>

#include "XEL_FilesSystem.h"
#include "XEL_ImportDispatch.h"

void XELImportPipeline::RunJob(XELImportFileQueueItem& item) {
  CurrentFlags = item.Flags;
  CurrentAuthor = item.Author;
  CurrentTitle = item.Title;
  CurrentSeries = item.Series;
  // Cleared for each job so that a path left by the job before cannot carry over.
  OriginalPath.Clear();
  switch (item.Kind) {
    case kImportJobFile:
      // A file gone by its turn is dropped without a line.
      if (XELFileExists(item.Path)) {
        if (item.SourceName.IsEmpty()) item.SourceName = item.Path;
        ImportArchive(item.Path, item.Member, item.SourceName);
      }
      break;
    case kImportJobText:
      CallFrontEnd(XELImportFrontEnd::QueuedText, XELImportSource{item.Path, item.Path, &item});
      break;
    case kImportJobHtml:
      CallFrontEnd(XELImportFrontEnd::QueuedMarkup, XELImportSource{item.Path, item.Path, &item});
      break;
    case kImportJobRtf:
      CallFrontEnd(XELImportFrontEnd::QueuedRtf, XELImportSource{item.Path, item.Path, &item});
      break;
    case kImportJobDelete:
      // Attributes go first, since a read-only mark can stop the delete.
      XELSetFileAttributes(item.Path, 0);
      XELDeleteFile(item.Path);
      break;
    default:
      break;
  }
}

XELImportPipeline::RunResult XELImportPipeline::Run() {
  LastImportedBook = nullptr;
  dropPending_ = false;
  RebuildDuplicateIndex();
  if (Hooks.counter) Hooks.counter(0, Queue.count, 0.0);
  if (Hooks.prepareLanguages && !Hooks.prepareLanguages()) Log.LogKey("ErrSys6", {});
  // Shared by all ways out. It resets current_ because an exception in RunJob skips the reset
  // after the call.
  auto finish = [this] {
    current_ = nullptr;
    RemoveExtractionFolders();
    if (Hooks.shutDownConverters) Hooks.shutDownConverters();
  };
  // Counts jobs reached, not jobs queued: with two done and three left, the counter shows 3 of 5
  // and a progress of 0.4.
  std::int32_t begun = 0;
  XELImportFileQueueItem* item = Queue.first;
  try {
    while (item != nullptr) {
      if (Hooks.processMessages) Hooks.processMessages();
      if (Hooks.cancelRequested && Hooks.cancelRequested()) {
        Queue.Clear();
        finish();
        return RunResult::Cancelled;
      }
      // The queue holds the jobs not yet done, this one included.
      if (Hooks.counter)
        Hooks.counter(begun + 1, begun + Queue.count,
                      static_cast<double>(begun) / static_cast<double>(begun + Queue.count));
      if (Hooks.fileName) Hooks.fileName(item->Path);
      ++begun;
      if (Hooks.processMessages) Hooks.processMessages();
      if (item->Kind < 0) {
        // The job stays queued for its caller to finish filling, so the queue need not be empty
        // when the run ends.
        item = item->next;
        continue;
      }
      current_ = item;
      RunJob(*item);
      current_ = nullptr;
      // Read only after RunJob, so that jobs inserted behind this one while it ran come next, and
      // before the delete, which frees the link.
      XELImportFileQueueItem* next = item->next;
      delete item;
      item = next;
      // Clear also frees the job that item points to, so item must become null; the loop then ends
      // through the normal finish.
      if (dropPending_) {
        Queue.Clear();
        item = nullptr;
      }
    }
  } catch (...) {
    // The job that threw was not deleted above, so it is still linked and goes with the rest.
    Queue.Clear();
    finish();
    return RunResult::Failed;
  }
  finish();
  // A cancel during the last job ended that job: the run was cancelled too.
  if (Hooks.cancelRequested && Hooks.cancelRequested()) return RunResult::Cancelled;
  return RunResult::Done;
}
