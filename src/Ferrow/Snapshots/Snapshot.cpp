#include "Ferrow/Snapshots/Snapshot.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/StillPicture.h"
#include "Ferrow/Snapshots/SceneTable.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>

namespace Ferrow::Snapshot {

std::optional<QString> value(const QString& flag, const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(flag);
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(at + 1);
}

QSizeF readSize(const QString& text)
{
    QList<double> numbers;
    for (const QString& piece : text.split(u'x', Qt::SkipEmptyParts)) {
        bool ok = false;
        const double number = piece.toDouble(&ok);
        if (ok)
            numbers.append(number);
    }
    if (numbers.isEmpty())
        return {1180, 780};
    if (numbers.size() == 1)
        return {numbers.first(), 780};
    return {numbers.at(0), numbers.at(1)};
}

const QStringList& ownSwitches()
{
    static const QStringList names{QStringLiteral("--shot"), QStringLiteral("--scene"),
                                   QStringLiteral("--tip"),  QStringLiteral("--brief"),
                                   QStringLiteral("--size"), QStringLiteral("--scale")};
    return names;
}

Switches read(const QStringList& arguments)
{
    Switches switches;
    // A picture is never named after one of these switches: "--shot --scene main" has no path.
    const std::optional<QString> output = value(QStringLiteral("--shot"), arguments);
    if (output && !ownSwitches().contains(*output))
        switches.output = *output;
    switches.scene = value(QStringLiteral("--scene"), arguments).value_or(switches.scene);
    switches.tip = value(QStringLiteral("--tip"), arguments);
    switches.brief = arguments.contains(QStringLiteral("--brief"));
    switches.size = readSize(value(QStringLiteral("--size"), arguments).value_or(QStringLiteral("1180x780")));
    bool ok = false;
    const double scale = value(QStringLiteral("--scale"), arguments).value_or(QString()).toDouble(&ok);
    switches.scale = ok ? scale : 2;
    return switches;
}

namespace {

int fail(const QByteArray& line, int status)
{
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
    return status;
}

struct Drawn {
    QByteArray png;
    QSize pixels;
};

// The picture as PNG data; empty when it cannot be drawn at this size and scale.
Drawn drawn(Scene& scene, double scale)
{
    QWidget& widget = *scene.widget;
    const QSizeF pixels = QSizeF(widget.size()) * scale;
    // Written so that a scale that is not a number fails as well.
    const bool drawable = pixels.width() >= 1 && pixels.height() >= 1 && pixels.width() <= largestSide &&
                          pixels.height() <= largestSide;
    if (!drawable)
        return {};
    // A top-level that never reaches a screen: laid out and drawn as shown, without a window.
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.show();
    const StillPicture still = StillPicture::draw(widget, scale);
    widget.hide();
    if (still.image.isNull())
        return {};
    Drawn out;
    QBuffer buffer(&out.png);
    buffer.open(QIODevice::WriteOnly);
    if (!still.image.save(&buffer, "PNG"))
        return {};
    out.pixels = still.image.size();
    return out;
}

} // namespace

int run(const QStringList& arguments, const ViewEnv& env)
{
    const Switches switches = read(arguments);
    // A misspelt name would otherwise draw some other picture and pass for the one asked for.
    const QStringList names = sceneNames();
    if (!names.contains(switches.scene))
        return fail("unknown scene \"" + switches.scene.toLocal8Bit() + "\"; the scenes are:\n" +
                        names.join(u'\n').toLocal8Bit() + '\n',
                    4);
    Request request;
    request.name = switches.scene;
    request.size = switches.size;
    request.brief = switches.brief;
    request.env = env;
    request.env.isSnapshot = true;
    request.env.drawsAppKit = switches.windowRoad();
    request.env.forcedTip = switches.tip;
    request.env.reduceMotion = true;
    const Drawn picture = [&request, &switches] {
        Scene scene = makeScene(request);
        return drawn(scene, switches.scale);
    }();
    // The sample models point at a configuration file of their own; no rclone ran, and a picture
    // leaves nothing behind but itself.
    const QString sampleConfig = AppModel::sampleConfigPath();
    QFile::remove(sampleConfig);
    // The private folder was made for that file alone when no other Ferrow keeps one there; rmdir
    // leaves it to a folder that holds anything else.
    QDir().rmdir(QFileInfo(sampleConfig).path());
    if (picture.png.isEmpty())
        return fail("could not draw the window\n", 2);
    QSaveFile file(switches.output);
    if (!file.open(QIODevice::WriteOnly) || file.write(picture.png) != picture.png.size() || !file.commit())
        return fail("could not write " + switches.output.toLocal8Bit() + '\n', 3);
    std::printf("wrote %s (%d x %d)\n", switches.output.toLocal8Bit().constData(), picture.pixels.width(),
                picture.pixels.height());
    std::fflush(stdout);
    return 0;
}

} // namespace Ferrow::Snapshot
