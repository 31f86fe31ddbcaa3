#include "Ferrow/Brand/Fonts.h"

#include "Ferrow/Brand/SourceResources.h"

#include <QDir>
#include <QFontDatabase>

namespace Ferrow::Fonts {

namespace {

struct Known {
    Face face;
    const char* postScript;
    const char* family;
    int weight;
};

constexpr Known kFaces[] = {
    {Face::latoRegular, "Lato-Regular", "Lato", 400},
    {Face::latoBold, "Lato-Bold", "Lato", 700},
    {Face::latoBlack, "Lato-Black", "Lato", 900},
    {Face::barlowSemiBold, "Barlow-SemiBold", "Barlow", 600},
};

const Known& known(Face face)
{
    for (const Known& k : kFaces)
        if (k.face == face)
            return k;
    return kFaces[0];
}

} // namespace

const std::optional<QString>& folder()
{
    static const std::optional<QString> found =
        SourceResources::find(QStringLiteral("fonts"), SourceResources::standard("FR_FONTS"));
    return found;
}

int registerAll()
{
    return registerFrom(folder());
}

int registerFrom(const std::optional<QString>& from)
{
    if (!from)
        return 0;
    int taken = 0;
    const QDir dir(*from);
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        // Only the lower-case extension, as the folder's files are named when shipped.
        if (!entry.endsWith(QStringLiteral(".ttf")))
            continue;
        if (QFontDatabase::addApplicationFont(dir.filePath(entry)) >= 0)
            ++taken;
    }
    return taken;
}

QFont face(Face which, qreal pixels)
{
    const Known& k = known(which);
    QFont font(QString::fromLatin1(k.family));
    font.setPixelSize(qMax(1, qRound(pixels)));
    font.setWeight(static_cast<QFont::Weight>(k.weight));
    font.setStyle(QFont::StyleNormal);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

std::optional<Face> byPostScriptName(const QString& name)
{
    for (const Known& k : kFaces)
        if (name == QLatin1String(k.postScript))
            return k.face;
    return std::nullopt;
}

QString postScriptName(Face which)
{
    return QString::fromLatin1(known(which).postScript);
}

QFont tracked(Face which, qreal pixels, qreal tracking)
{
    QFont font = face(which, pixels);
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

QString figuresFamily()
{
    return QStringLiteral("DejaVu Sans Mono");
}

QFont figures(qreal pixels, QFont::Weight weight)
{
    // Named rather than asked of fontconfig's "monospace", which any installed font can take over
    // (an emoji or proportional face there makes digits jump); the system's fixed font only serves
    // a machine without the named face.
    static const bool named = QFontDatabase::families().contains(figuresFamily());
    QFont font = named ? QFont(figuresFamily()) : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(qMax(1, qRound(pixels)));
    font.setWeight(weight);
    return font;
}

} // namespace Ferrow::Fonts
