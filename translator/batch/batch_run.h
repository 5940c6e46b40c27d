// Runs a batch's translations, several at once, with the same results and
// messages (in input order) as one after the other.
//
// Outputs are put in place group by group (see StagedGroup): while one
// group is committed, the next files are translated; each group takes the
// outputs finished by then. Every output of a group is written complete,
// one sync of each file system makes them durable, then they replace their
// predecessors and each folder is synced once. A lone output is synced and
// committed by itself. Fewer threads than asked (the system refuses more)
// make the batch slower, never fail it.
#pragma once

#include <vector>

#include "translator/batch/batch_job.h"
#include "translator/batch/batch_names.h"

namespace vaq {

// jobs: at most that many translating threads, one per file at a time; the
// threads that fewer files leave free (within the processors) split large
// DIF and CSV translations; the calling thread commits (and translates, when
// jobs is 1 or the batch has one file). True when every
// output was written. Messages go through settings.progress.
// data_lost, when given, tells whether a salvage wrote a file with a problem.
bool RunBatch(const std::vector<PlannedOutput>& plan, const JobSettings& settings, int jobs,
              bool* data_lost = nullptr);

}  // namespace vaq
