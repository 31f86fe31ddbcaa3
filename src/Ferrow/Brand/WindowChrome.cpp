#include "Ferrow/Brand/WindowChrome.h"

#include "Ferrow/Brand/Palette.h"

#include <QApplication>
#include <QEvent>
#include <QStyle>
#include <QStyleFactory>
#include <QToolTip>
#include <QWidget>

namespace Ferrow::WindowChrome {

namespace {

bool lookIsOurs()
{
    const QStyle* style = QApplication::style();
    return style && style->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0 &&
           Palette::isOurs(QApplication::palette());
}

void setLook()
{
    // Tooltips keep a palette of their own, taken from the desktop's theme rather than the
    // application's; without ours they come up light on the dark window.
    if (!Palette::isOurs(QToolTip::palette()))
        QToolTip::setPalette(Palette::qtPalette());
    if (lookIsOurs())
        return;
    const QStyle* style = QApplication::style();
    if (!style || style->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(Palette::qtPalette());
}

// A desktop theme change resets the application's palette to the desktop's; this puts ours back
// once the change has been delivered.
class Keeper final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp &&
            (event->type() == QEvent::ThemeChange || event->type() == QEvent::ApplicationPaletteChange ||
             event->type() == QEvent::StyleChange))
            QMetaObject::invokeMethod(this, &setLook, Qt::QueuedConnection);
        return false;
    }
};

} // namespace

void applyLook(QApplication& app)
{
    setLook();
    const QString name = QStringLiteral("ferrowLookKeeper");
    if (!app.findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) {
        auto* keeper = new Keeper(&app);
        keeper->setObjectName(name);
        app.installEventFilter(keeper);
    }
}

void apply(QWidget& window, const ViewEnv& env)
{
    if (env.isSnapshot)
        return;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Palette::void_());
    window.setPalette(palette);
    window.setAutoFillBackground(true);
}

} // namespace Ferrow::WindowChrome
