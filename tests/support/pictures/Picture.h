#pragma once

#include "Ferrow/Brand/BrandText.h"
#include "support/QStringPrinter.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

class QWidget;

namespace FerrowTest {

// A widget drawn offscreen as a picture, saved as a PNG under the build tree's
// test-output/shots/<Suite.Test>/, with what the checks need: the texts drawn and where.
struct Picture {
    QImage image;
    QString path;
    qreal scale = 1;
    QList<Ferrow::BrandText::Run> texts;

    // The colour at a point in the widget's own (logical) coordinates.
    QColor colourAt(QPointF point) const;
    // Texts that needed more room than they had where their view may not cut them, texts whose lines
    // needed more height than they were given, and labels too narrow for their text; each as a
    // sentence naming the text.
    QStringList textsThatDoNotFit() const;
    // Texts that were cut (allowed or not).
    QStringList cutTexts() const;
    // Texts that may be cut but were cut further than their room asks: to two characters or fewer
    // beside the "…", or with 56 points or more standing empty between them and the next text of
    // their row (a text whose room starts within 32 points after theirs).
    QStringList cutBelowTheirRoom() const;
};

// Lays out and shows `widget` (offscreen it stays invisible) and draws it at `scale` (1 or 2) into
// "<name>@<scale>x.png".
Picture picture(QWidget& widget, const QString& name, qreal scale = 1);

// Visible descendants that reach outside their parent, each as "name (class) at x,y w×h in parent".
QStringList childrenOutside(const QWidget& widget);

// Every fault the checks above find, for EXPECT_EQ(faults(...), QStringList()).
QStringList faults(const Picture& picture, const QWidget& widget);

} // namespace FerrowTest
