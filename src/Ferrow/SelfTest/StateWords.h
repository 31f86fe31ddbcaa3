#pragma once

#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Compare/CompareModel.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "RcloneKit/Compare/CompareResult.h"
#include "RcloneKit/Transfer/TransferJob.h"

#include <QString>

namespace Ferrow::SelfTest::Lines {

// A state as the report writes it: its case name, and the values a case carries in parentheses,
// labelled, a text in double quotes.
QString uploadState(const UploadTask::State& state);
// "Ferrow.TransferJob.State.done", or "Ferrow.TransferJob.State.failed(\"…\")".
QString jobState(const RcloneKit::TransferJob::State& state);
QString compareStage(const CompareModel::Stage& stage);
QString verdict(RcloneKit::CompareVerdict::Kind kind);
// "idle", "loading", "loaded"; a failure's own words only off a real configuration.
QString phase(const BrowserModel::Phase& phase, bool real);

} // namespace Ferrow::SelfTest::Lines
