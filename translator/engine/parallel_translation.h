// The translation of a large data file split across threads, with the same
// bytes, refusals, errors and progress as Translate into one writer.
//
// Each worker opens its own source, reads the header, and renders runs of
// data rows into its own part writer (part_writer.h); the runs go to the
// sink one after the other in the file's order (a worker whose run is next
// writes it). A run after the end marker is dropped; the first failure in
// the file's order is the one raised, after the workers have stopped.
// Memory: a buffer of about 1 MiB and a source per worker.
#pragma once

#include <functional>
#include <memory>

#include "services/files/byte_sink.h"
#include "translator/engine/part_writer.h"
#include "translator/engine/record_source.h"
#include "translator/engine/table_reader.h"

namespace vaq {

// Opens the data file once more; called once per worker, from its thread.
using SourceOpener = std::function<std::unique_ptr<RecordSource>()>;

// A writer of the chosen kind into out: the writer of the whole table, and
// one part writer per worker (called from its thread).
using PartWriterMaker = std::function<std::unique_ptr<PartWriter>(ByteSink& out)>;

// The hardware's threads, at most 6: past that the writing of the output,
// one part after the other, is what takes the time.
int DefaultTranslationThreads();

// threads 1, or a file too small to gain from more, translates on the
// calling thread. options.progress is called by one worker at a time, in
// the file's order.
Metadata TranslateInParts(const SourceOpener& open, ByteSink& out, const PartWriterMaker& make,
                          int threads, const TranslateOptions& options = {});

}  // namespace vaq
