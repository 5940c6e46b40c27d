// Runs a batch's translations, several at once, with the same results and
// messages (in input order) as one after the other.
//
// Outputs are put in place group by group: every output of a group is
// written complete, one sync of each file system makes them durable, then
// they replace their predecessors in input order and each folder is synced
// once. A lone output is synced and committed by itself.
#pragma once

#include <vector>

#include "translator/batch/batch_job.h"
#include "translator/batch/batch_names.h"

namespace vaq {

// jobs: at most that many translating threads, one per file at a time; the
// threads that fewer files leave free (within the processors) split large
// DIF and CSV translations. A thread of its own starts the outputs' writing to the
// disk. True when every output was written. Messages go through settings.progress.
// data_lost, when given, tells whether a salvage wrote a file with a problem.
bool RunBatch(const std::vector<PlannedOutput>& plan, const JobSettings& settings, int jobs,
              bool* data_lost = nullptr);

}  // namespace vaq
