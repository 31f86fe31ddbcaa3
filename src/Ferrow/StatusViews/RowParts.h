#pragma once

#include "Ferrow/Brand/NameFitting.h"
#include "Ferrow/StatusViews/DetailFigures.h"
#include "Ferrow/StatusViews/JobLook.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <optional>

namespace Ferrow {

// The texts and marks of one transfer row, each a pure function of the job's look and, for the hold
// sentences, the present time. The row widget shows them; web control and pictures read the same.
namespace RowParts {

struct Icon {
    QString glyph;
    QColor color;
    bool operator==(const Icon&) const = default;
};
struct State {
    QString word;
    QStringList figures;
    bool operator==(const State&) const = default;
};
struct SentAgain {
    qint64 landed = 0;
    qint64 sent = 0;
    qint64 files = 0;
    bool operator==(const SentAgain&) const = default;
};

Icon statusIcon(const JobLook& look);
State stateParts(const JobLook& look);
// The state word is bold while the job needs the user or moves.
bool strong(const JobLook& look);
// "From …", "To …", "On …".
QString place(const JobLook& look);
// The shown source, and " → " and the shown destination when there is one.
QString route(const JobLook& look);
std::optional<MovingLines> moving(const JobLook& look);
std::optional<SentAgain> sentAgain(const JobLook& look);
QList<DetailLine> keptLine(const JobLook& look);
// While held, the next-try sentence; otherwise the kept line.
QList<DetailLine> details(const JobLook& look, const QDateTime& now,
                          const QTimeZone& zone = QTimeZone::systemTimeZone());
std::optional<QString> problem(const JobLook& look);
// A finished download's folder to show; none for a failed or stopped one.
std::optional<QString> revealPath(const JobLook& look);
// The progress line's share while a transfer runs; none for a line without a known share.
std::optional<double> progress(const JobLook& look);
bool showsProgress(const JobLook& look);
// The detail opens for transfers that have started, when the user asked for details.
bool detailsOpen(const JobLook& look, bool showsDetails);
// The Try now tip, by the hold's reason.
QString tryNowHelp(const JobLook& look);

} // namespace RowParts

} // namespace Ferrow
