/*
 * Stacks the shared lines of a status row in one column inside a new frame and hands back pointers
 * to them. The lines start with empty or zero content, which the row fills in later, and the order
 * of the addWidget calls is the order on screen.
 */
#include "Ferrow/StatusViews/RowBody.h"

#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Brand/ProblemLines.h"
#include "Ferrow/Brand/ProgressLine.h"
#include "Ferrow/Rack/RowPieces.h"
#include "Ferrow/StatusViews/MovingRowLines.h"

#include <QVBoxLayout>

namespace Ferrow {

// The row must not have a layout yet, since a widget takes only one. Qt's parents own all that is
// made here; the returned struct merely points at it.
RowBody RowBody::build(const ViewEnv& env, QWidget* row)
{
    RowBody body;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    body.frame = new StatusRowFrame(env, row);
    column->addWidget(body.frame);
    QVBoxLayout* lines = body.frame->lines();

    body.state = new StateLine({}, {}, false, body.frame);
    lines->addWidget(body.state);
    // The margins of 2 belong to the box, so hiding the box removes them together with the line.
    body.progressBox = new QWidget(body.frame);
    auto* progressColumn = new QVBoxLayout(body.progressBox);
    progressColumn->setContentsMargins(0, 2, 0, 2);
    body.progress = new ProgressLine(env, std::nullopt, Palette::motion(), body.progressBox);
    progressColumn->addWidget(body.progress);
    lines->addWidget(body.progressBox);
    body.place = new QuietLine(env, {}, std::nullopt, LineFit::path, 13, body.frame);
    lines->addWidget(body.place);
    body.moving = new MovingRowLines(env, {}, body.frame);
    lines->addWidget(body.moving);
    body.sentAgain = new SentAgainRowLine(env, 0, 0, body.frame);
    lines->addWidget(body.sentAgain);
    body.detailBox = new QWidget(body.frame);
    body.detailColumn = new QVBoxLayout(body.detailBox);
    body.detailColumn->setContentsMargins(0, 0, 0, 0);
    body.detailColumn->setSpacing(4);
    lines->addWidget(body.detailBox);
    body.problem = new ProblemLines(env, {}, false, body.frame);
    lines->addWidget(body.problem);
    return body;
}

} // namespace Ferrow
