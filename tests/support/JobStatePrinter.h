#pragma once

#include "RcloneKit/Transfer/TransferJob.h"

#include <ostream>

// A job's state in gtest's messages: its word and its sentence.
namespace RcloneKit {
inline void PrintTo(const TransferJob::State& state, std::ostream* out)
{
    *out << state.word().toStdString() << " \"" << state.text.toStdString() << "\"";
}
} // namespace RcloneKit
