/*
 * Brings RTF into books from three sources: a file, the memory of a queued job, and an office
 * document that is first converted to a temporary RTF file. All three end in the same read,
 * analysis and build sequence on the shared engine, which a scope guard empties at both ends. A
 * converted document takes the route of a plain RTF file, and its temporary file is removed
 * afterwards. The converters and their own temporary folder are shared between calls and stay
 * usable until the run's shut-down hook closes them.
 */
#include "XEL_FrontEndRtf.h"

#include <string>
#include <utility>

#include "XEL_FilesSystem.h"
#include "XEL_Library.h"
#include "XEL_Options.h"
#include "XEL_Rtf.h"
#include "platform/win/win_text.h"

namespace {

// Leaves the engine empty when the front end returns, also when a step
// throws (the dispatcher logs what escapes).
struct EngineEmptier {
  XELImport& engine;
  explicit EngineEmptier(XELImport& e) : engine(e) { engine.Clear(); }
  ~EngineEmptier() { engine.Clear(); }
  // Not copyable, because the destructor of a copy would empty the engine in the middle of an
  // import.
  EngineEmptier(const EngineEmptier&) = delete;
  EngineEmptier& operator=(const EngineEmptier&) = delete;
};

// Reads the opened RTF into the engine and builds the book; empty when the
// reader failed (logged).
XELWideString ConvertAndBuild(XELImportPipeline& pipeline, XELImport& engine, XELRtf& reader, bool clearFirst,
                              const XELWideString& shown, const XELWideString& sourcePath,
                              const XELWideString& documentName, std::int64_t size, double date) {
  // With clearFirst false the reader must keep what the caller has already put into the engine.
  if (reader.Import(engine, clearFirst) != 0) {
    pipeline.Log.LogKey("ErrRTF2", shown);
    return {};
  }
  reader.Close();
  XELAnalyseDocument(pipeline, engine, shown, kRtfPresetCodepage, false);
  return XELFrontEndBuildBook(pipeline, engine, sourcePath, documentName, size, date);
}

XELWideString TempFolderOf(XELImportPipeline& pipeline, XELDocumentConverters& converters) {
  std::u16string folder(pipeline.TempFolder.View());
  if (folder.empty()) {
    // Created at the first need and kept in the converters, so later documents of the run use the
    // same folder.
    if (!converters.ownTemp) converters.ownTemp.emplace("velloquintarium-convert");
    if (!converters.ownTemp->Valid()) return {};
    folder = win::Utf8ToUtf16(converters.ownTemp->Path());
  }
  // XELDocumentTempRtfName joins folder and name without a separator, so "/tmp/x" has to become
  // "/tmp/x/".
  if (folder.back() != u'/') folder.push_back(u'/');
  return XELWideString(folder);
}

}  // namespace

XELWideString XELImportRtfFile(XELImportPipeline& pipeline, XELFrontEndContext& context, const XELWideString& path,
                               const XELWideString& sourceName) {
  XELImport& engine = context.engine;
  // Declared before the reader, so it is destroyed after it: the engine is emptied once the reader
  // has gone.
  const EngineEmptier emptier(engine);
  XELRtf reader;
  if (reader.OpenFile(path)) {
    pipeline.Log.LogKey("ErrRTF1", path);
    return {};
  }
  return ConvertAndBuild(pipeline, engine, reader, true, path, path, sourceName, 0, 0);
}

void XELImportQueuedRtf(XELImportPipeline& pipeline, XELFrontEndContext& context, const XELImportSource& source) {
  if (source.job == nullptr) return;
  XELImport& engine = context.engine;
  const XELWideString& name = source.job->Path;
  const EngineEmptier emptier(engine);
  // The file-begin item comes before the RTF's content, which is why ConvertAndBuild is called
  // with clearFirst false below; true would lose this item.
  engine.AppendControlItem(kXELItemFileStart, 0, XELExtractFileName(name));
  XELRtf reader;
  // The smaller of the stated and the actual size, so the reader never runs past the buffer: 5000
  // stated with 4096 bytes held reads 4096.
  const auto size = static_cast<std::int32_t>(std::min<std::uint64_t>(source.job->DataSize, source.job->Data.Size()));
  if (reader.OpenMemory(source.job->Data.Data(), size)) {
    pipeline.Log.LogKey("ErrRTF1", name);
    return;
  }
  // There is no file behind the job, so the source path stays empty and the job's size and the
  // current local time stand in for file details.
  ConvertAndBuild(pipeline, engine, reader, false, name, XELWideString(), name, source.job->DataSize,
                  XELFrontEndLocalNow());
}

// The extension is dropped, so "Report.doc" and "Report.odt" both ask for "Report.rtf", and the
// second gets a number while the first still exists. Each try starts again from the base, so the
// suffixes do not pile up.
XELWideString XELDocumentTempRtfName(const XELWideString& folder, const XELWideString& documentPath) {
  const std::u16string base =
      std::u16string(folder.View()) + std::u16string(XELExtractFileNameNoExt(documentPath).View());
  std::u16string name = base + u".rtf";
  for (std::int32_t n = 1; XELFileExistsW(name); ++n) {
    const std::string digits = std::to_string(n);
    name = base + (n < 10 ? u" -  0" : u" -  ") + std::u16string(digits.begin(), digits.end()) + u".rtf";
  }
  return XELWideString(name);
}

bool XELRunDocumentConverter(XELDocumentConverters& converters, const XELWideString& documentPath,
                             const XELWideString& target, std::int32_t converter) {
  if (converter == 0) return converters.word.ConvertToRtf(documentPath, target);
  return converters.office.Convert(XELWideString(u"Rich Text Format"), documentPath, target);
}

XELWideString XELConvertDocumentToRtf(XELImportPipeline& pipeline, XELDocumentConverters& converters,
                                      const XELWideString& documentPath) {
  const XELWideString folder = TempFolderOf(pipeline, converters);
  if (folder.IsEmpty()) return {};
  const XELWideString target = XELDocumentTempRtfName(folder, documentPath);
  const std::int32_t preferred =
      pipeline.Library != nullptr ? pipeline.Library->options.GetInt(kOptionPreferConverter, 0) : 0;
  // True means failure, so the second converter runs only when the first has failed. The
  // expression 1 - preferred names the other converter just for the option values 0 and 1.
  if (XELRunDocumentConverter(converters, documentPath, target, preferred) &&
      XELRunDocumentConverter(converters, documentPath, target, 1 - preferred)) {
    // Whatever a failed converter may have left under the name goes.
    XELDeleteFile(target);
    return {};
  }
  return target;
}

XELWideString XELImportDocumentFile(XELImportPipeline& pipeline, XELFrontEndContext& context,
                                    XELDocumentConverters& converters, const XELImportSource& source) {
  const XELWideString rtf = XELConvertDocumentToRtf(pipeline, converters, source.path);
  // The file is looked for as well, since a converter may report success without leaving one.
  if (rtf.IsEmpty() || !XELFileExists(rtf)) {
    // Not silent: a document that gives no book says so in the log.
    pipeline.Log.LogKey("ErrDocConvert", source.sourceName.IsEmpty() ? source.path : source.sourceName);
    return {};
  }
  // The guard refers to rtf, which is declared earlier and so outlives it. It deletes the file
  // after the import has returned or thrown, when the RTF reader is already destroyed.
  struct DeleteAfter {
    const XELWideString& path;
    ~DeleteAfter() { XELDeleteFile(path); }
  } remove{rtf};
  return XELImportRtfFile(pipeline, context, rtf, source.sourceName);
}

void XELInstallRtfFrontEnds(XELImportPipeline& pipeline, std::shared_ptr<XELFrontEndContext> context,
                            std::shared_ptr<XELDocumentConverters> converters) {
  // Returns a reference, so that assigning to slot(...) changes the pipeline's table itself.
  const auto slot = [&pipeline](XELImportFrontEnd frontEnd) -> XELImportFrontEndFn& {
    return pipeline.FrontEnds[static_cast<std::size_t>(frontEnd)];
  };
  slot(XELImportFrontEnd::Rtf) = [context](XELImportPipeline& p, const XELImportSource& s) {
    XELImportRtfFile(p, *context, s.path, s.sourceName);
  };
  slot(XELImportFrontEnd::Document) = [context, converters](XELImportPipeline& p, const XELImportSource& s) {
    XELImportDocumentFile(p, *context, *converters, s);
  };
  slot(XELImportFrontEnd::QueuedRtf) = [context](XELImportPipeline& p, const XELImportSource& s) {
    XELImportQueuedRtf(p, *context, s);
  };
  // The hook already installed is kept and runs before the converters are shut down. It may be
  // empty, and calling an empty std::function throws, hence the test. The new hook shares
  // ownership of the converters, so they still exist when it runs.
  std::function<void()> before = std::move(pipeline.Hooks.shutDownConverters);
  pipeline.Hooks.shutDownConverters = [before, converters] {
    if (before) before();
    converters->ShutDown();
  };
}
