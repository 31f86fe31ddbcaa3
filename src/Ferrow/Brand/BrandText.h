#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <Qt>

class QPainter;

namespace Ferrow {

// How a drawn text may be shortened when it does not fit: never, at its end, in its middle, at its start.
enum class Cut { none, end, middle, start };

// Every text a brand view draws goes through here: wrapped to a line limit and shortened only as
// its view allows. A recorder (used by picture tests) collects each run, so that a text that needed
// more room than it had, where its view may not cut it, shows as a fault.
namespace BrandText {

// The size `text` takes in `font` when wrapped at `width` (0: never wrapped) to at most `maxLines`.
QSizeF measure(const QString& text, const QFont& font, qreal width = 0, int maxLines = 1);

// The width `text` takes on one line in `font`, unrounded; kept with its layout, like a drawn text's.
qreal advance(const QString& text, const QFont& font);

// `text` cut in its middle to fit `width`: a name that ends in a number (with or without an
// extension, "file_000123.dat") keeps that number and extension whole and gives up the start instead,
// so that numbered neighbours stay apart; any other text is cut evenly.
QString cutMiddle(const QString& text, const QFont& font, qreal width);

// Draws `text` inside `rect`, wrapped to at most `maxLines` lines, the last one shortened by `cut`.
void draw(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
          Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, int maxLines = 1, Cut cut = Cut::end);

// Lets go of the layouts kept for the texts drawn and measured on this thread so far. A long run
// whose figures change at every refresh leaves thousands of them, each made among the run's own
// records; kept, they hold the pages of the heap those records leave once the run has ended.
void letGoOfKeptLayouts();
// How many layouts this thread keeps (for tests).
qsizetype keptLayouts();

struct Run {
    QString text;
    // Where it was drawn, in device pixels of the painted surface.
    QRectF rect;
    bool cut = false;
    bool mayCut = false;
    // Its lines needed more height than the rectangle had: a layout that did not give it room.
    bool tooTall = false;
    // The lines as drawn, cut or not, one a line.
    QStringList shown;
    // Where the drawn lines stand, in the same pixels: a cut text's free room beside it shows here.
    QRectF ink;
    bool operator==(const Run&) const = default;
};

// Collects the runs drawn on this thread while it lives. One at a time.
class Recorder final {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    const QList<Run>& runs() const { return m_runs; }
    // How many texts were measured meanwhile: a view that measures the same text again and again at
    // one width shows here.
    int measured() const { return m_measured; }

private:
    friend void draw(QPainter&, const QRectF&, const QString&, const QFont&, const QColor&, Qt::Alignment,
                     int, Cut);
    friend QSizeF measure(const QString&, const QFont&, qreal, int);
    QList<Run> m_runs;
    int m_measured = 0;
};

} // namespace BrandText

} // namespace Ferrow
