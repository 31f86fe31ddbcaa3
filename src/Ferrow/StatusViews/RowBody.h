#pragma once

#include "Ferrow/Brand/ViewEnv.h"

class QVBoxLayout;
class QWidget;

namespace Ferrow {

class MovingRowLines;
class ProblemLines;
class ProgressLine;
class QuietLine;
class SentAgainRowLine;
class StateLine;
class StatusRowFrame;

// The lines a transfer row and an upload task row both stack in their frame, in the same order, so
// the two kinds of row read alike in one group. The row adds what only it has below them.
struct RowBody {
    StatusRowFrame* frame = nullptr;
    StateLine* state = nullptr;
    QWidget* progressBox = nullptr;
    ProgressLine* progress = nullptr;
    QuietLine* place = nullptr;
    MovingRowLines* moving = nullptr;
    SentAgainRowLine* sentAgain = nullptr;
    QWidget* detailBox = nullptr;
    QVBoxLayout* detailColumn = nullptr;
    ProblemLines* problem = nullptr;

    // Builds the frame into `row`, which it fills edge to edge.
    static RowBody build(const ViewEnv& env, QWidget* row);
};

} // namespace Ferrow
