#include "support/pictures/Picture.h"
#include "Ferrow/Brand/StillPicture.h"

#include <QDir>
#include <QTest>
#include <QWidget>
#include <QtMath>
#include <gtest/gtest.h>
#include <optional>

namespace FerrowTest {

namespace {

QString testFolder()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QString name = info ? QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') +
                              QString::fromLatin1(info->name())
                        : QStringLiteral("no-test");
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral(FERROW_BUILD_DIR "/test-output/shots/") + name;
}

QString describe(const QWidget& w)
{
    const QString name = w.objectName().isEmpty() ? QStringLiteral("(unnamed)") : w.objectName();
    return name + QStringLiteral(" (") + QString::fromLatin1(w.metaObject()->className()) + QLatin1Char(')');
}

void collectOutside(const QWidget& parent, QStringList& out)
{
    const QRect inside(QPoint(0, 0), parent.size());
    for (const QObject* object : parent.children()) {
        const auto* child = qobject_cast<const QWidget*>(object);
        if (!child || child->isWindow() || child->isHidden())
            continue;
        if (!inside.contains(child->geometry()))
            out.append(QStringLiteral("%1 at %2,%3 %4×%5 in %6 %7×%8")
                           .arg(describe(*child))
                           .arg(child->x())
                           .arg(child->y())
                           .arg(child->width())
                           .arg(child->height())
                           .arg(describe(parent))
                           .arg(parent.width())
                           .arg(parent.height()));
        collectOutside(*child, out);
    }
}

} // namespace

QColor Picture::colourAt(QPointF point) const
{
    return image.pixelColor(QPoint(qFloor(point.x() * scale), qFloor(point.y() * scale)));
}

QStringList Picture::textsThatDoNotFit() const
{
    QStringList out;
    for (const auto& run : texts) {
        if (run.cut && !run.mayCut)
            out.append(
                QStringLiteral("\"%1\" does not fit its %2 px").arg(run.text).arg(run.rect.width() / scale));
        if (run.tooTall)
            out.append(QStringLiteral("\"%1\" needs more than its %2 px of height")
                           .arg(run.text)
                           .arg(run.rect.height() / scale));
    }
    return out;
}

QStringList Picture::cutTexts() const
{
    QStringList out;
    for (const auto& run : texts)
        if (run.cut)
            out.append(run.text);
    return out;
}

QStringList Picture::cutBelowTheirRoom() const
{
    constexpr qreal kEmpty = 56;
    constexpr qreal kBetweenColumns = 32;
    QStringList out;
    for (const auto& run : texts) {
        if (!run.cut || !run.mayCut || run.shown.size() != 1)
            continue;
        const QString shown = run.shown.constFirst();
        QString kept = shown;
        kept.remove(QChar(0x2026));
        if (kept.trimmed().size() <= 2 && run.text.size() > 3) {
            out.append(QStringLiteral("\"%1\" cut to \"%2\"").arg(run.text, shown));
            continue;
        }
        // The next text of its row, in the room that follows its own within a gap between columns:
        // where it starts, or an empty one's room.
        const qreal middle = run.ink.center().y();
        std::optional<qreal> next;
        for (const auto& other : texts) {
            if (&other == &run || other.rect.top() > middle || other.rect.bottom() < middle ||
                other.rect.left() < run.rect.right() - 0.5 ||
                other.rect.left() > run.rect.right() + kBetweenColumns * scale)
                continue;
            const bool empty = other.shown.join(QString()).trimmed().isEmpty();
            const qreal left = empty ? other.rect.left() : other.ink.left();
            if (left >= run.ink.right() - 0.5 && (!next || left < *next))
                next = left;
        }
        if (next && (*next - run.ink.right()) / scale >= kEmpty)
            out.append(QStringLiteral("\"%1\" cut to \"%2\" with %3 pt empty beside it")
                           .arg(run.text, shown)
                           .arg(qRound((*next - run.ink.right()) / scale)));
    }
    return out;
}

Picture picture(QWidget& widget, const QString& name, qreal scale)
{
    if (!widget.isVisible()) {
        widget.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }
    Ferrow::StillPicture still = Ferrow::StillPicture::draw(widget, scale);
    Picture shot;
    shot.scale = scale;
    shot.image = std::move(still.image);
    shot.texts = std::move(still.texts);
    const QString folder = testFolder();
    QDir().mkpath(folder);
    shot.path = folder + QLatin1Char('/') + name + QStringLiteral("@%1x.png").arg(scale);
    EXPECT_TRUE(shot.image.save(shot.path)) << shot.path.toStdString();
    return shot;
}

QStringList childrenOutside(const QWidget& widget)
{
    QStringList out;
    collectOutside(widget, out);
    return out;
}

QStringList faults(const Picture& picture, const QWidget& widget)
{
    return picture.textsThatDoNotFit() + childrenOutside(widget);
}

} // namespace FerrowTest
