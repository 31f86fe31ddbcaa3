/*
 * Checks how the font folder is found, which files in it are registered, and which typefaces the
 * named faces then resolve to. The search and filter rules run against trees built in temporary
 * folders, while the face tests use the fonts staged with the build and read the outcome through
 * QFontInfo. Registration has to come before a face is asked for. One test starts this same
 * program again as a child process with its own fontconfig file, and reads the answer from the
 * line the child prints.
 */
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/SourceResources.h"
#include "support/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;

namespace {

// Creates missing parent folders first, so tests can name deep paths directly. A failed assertion
// leaves only this helper, not the calling test, which runs on with the failure recorded. The file
// is flushed and closed when it goes out of scope.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray barlow()
{
    QFile file((FerrowTest::sourceDir() + QStringLiteral("/resources/fonts/Barlow_600SemiBold.ttf")));
    // An ASSERT macro returns without a value and so cannot be used in a function that returns
    // bytes. If the file does not open, the failure is recorded and the caller gets an empty
    // array.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

TEST(Fonts, TheFourFacesResolveToLatoAndBarlowAtTheirWeights)
{
    // The build stages the shipped fonts into share/ferrow beside the test programs' folder.
    ASSERT_TRUE(Fonts::folder().has_value());
    // The folder in use must be the one inside the app's resources, not a folder found through the
    // variable or the source tree.
    EXPECT_TRUE(SourceResources::isInsideApp(Fonts::folder(), SourceResources::bundled()));
    EXPECT_GE(Fonts::registerAll(), 1);

    struct Row {
        const char* postScript;
        const char* family;
        int weight;
    };
    for (const Row& row : {Row{"Lato-Regular", "Lato", 400}, Row{"Lato-Bold", "Lato", 700},
                           Row{"Lato-Black", "Lato", 900}, Row{"Barlow-SemiBold", "Barlow", 600}}) {
        SCOPED_TRACE(row.postScript);
        const auto face = Fonts::byPostScriptName(QString::fromLatin1(row.postScript));
        ASSERT_TRUE(face.has_value());
        EXPECT_EQ(Fonts::postScriptName(*face), QString::fromLatin1(row.postScript));
        const QFont font = Fonts::face(*face, 13);
        // QFontInfo describes the font that was actually matched, whereas QFont would just repeat
        // the request. A face that failed to register would show up here as a substitute family or
        // weight.
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), QString::fromLatin1(row.family));
        EXPECT_EQ(info.weight(), row.weight);
        EXPECT_FALSE(info.italic());
        // Logical pixels: the desktop's text size never changes them.
        EXPECT_EQ(info.pixelSize(), 13);
    }
    EXPECT_FALSE(Fonts::byPostScriptName(QStringLiteral("Lato-Italic")).has_value());
    // The figures face is the named one whatever fontconfig's "monospace" points at.
    const QFontInfo figures(Fonts::figures(13));
    EXPECT_EQ(figures.family(), Fonts::figuresFamily());
    EXPECT_TRUE(figures.fixedPitch());
    EXPECT_EQ(figures.pixelSize(), 13);
}

TEST(Fonts, ResourceFoldersAreSearchedInOrder)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    // An install with its own fonts, another with a file where the folder would be, a folder the
    // variable names, and a source tree with resources/fonts at its top.
    QDir().mkpath(root + "/install/fonts");
    write(root + "/fileinstall/fonts", "not a folder");
    QDir().mkpath(root + "/variable");
    QDir().mkpath(root + "/src/resources/fonts");
    // The file's own folder is g, and seven steps up from there (f, e, d, c, b, a, src) reach src,
    // where resources/fonts lies. With the extra folder h in the next path, seven steps end at a,
    // one short of src.
    const QString source7 = root + "/src/a/b/c/d/e/f/g/Fonts.cpp";
    const QString source8 = root + "/src/a/b/c/d/e/f/g/h/Fonts.cpp";
    write(source7, "");
    write(source8, "");

    struct Row {
        const char* rule;
        std::optional<QString> bundled;
        QString variable;
        QString sourceFile;
        std::optional<QString> expected;
    };
    const std::optional<QString> none;
    const Row rows[] = {
        {"the install comes before the variable", root + "/install", root + "/variable", source7,
         root + "/install/fonts"},
        {"a file in place of the install's folder is skipped", root + "/fileinstall", root + "/variable",
         source7, root + "/variable"},
        {"an empty variable counts as absent", none, QString(), source7, root + "/src/resources/fonts"},
        {"a variable naming no folder is skipped", none, root + "/missing", source7,
         root + "/src/resources/fonts"},
        {"the source file's folder and 7 above it are searched", none, QString(), source7,
         root + "/src/resources/fonts"},
        {"8 folders up is not found", none, QString(), source8, none},
        {"a release build has no source file to search from", none, QString(), QString(), none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        // The name is looked up as "fonts" below the install and as "resources/fonts" below the
        // source folders, while the variable names the fonts folder itself. The first candidate
        // that is an existing folder wins.
        EXPECT_EQ(SourceResources::find(QStringLiteral("fonts"), {row.bundled, row.variable, row.sourceFile}),
                  row.expected);
    }

#ifdef NDEBUG
    EXPECT_TRUE(SourceResources::standard("FR_FONTS").sourceFile.isEmpty());
#else
    EXPECT_TRUE(QFileInfo::exists(SourceResources::standard("FR_FONTS").sourceFile));
#endif
}

TEST(Fonts, OnlyLowerCaseTtfFilesAreRegisteredAndBrokenOnesSkipped)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    // The same valid bytes go into three files, so the file name alone decides between them. The
    // fourth has an accepted name but no font inside. Just Good.ttf passes both conditions, hence
    // the count of 1; an absent or missing folder gives 0.
    const QByteArray font = barlow();
    write(dir + "/Good.ttf", font);
    write(dir + "/Shouting.TTF", font);
    write(dir + "/Other.otf", font);
    write(dir + "/Broken.ttf", "this is no font");
    EXPECT_EQ(Fonts::registerFrom(dir), 1);
    EXPECT_EQ(Fonts::registerFrom(std::nullopt), 0);
    EXPECT_EQ(Fonts::registerFrom(dir + "/missing"), 0);
}

TEST(SourceResources, InsideTheAppMeansStrictlyBelowItsResourceFolder)
{
    const QString app = QStringLiteral("/opt/ferrow/share/ferrow");
    EXPECT_FALSE(SourceResources::isInsideApp(app, app));
    EXPECT_FALSE(SourceResources::isInsideApp(app + "/", app));
    EXPECT_TRUE(SourceResources::isInsideApp(app + "/fonts", app));
    // A bare text prefix would accept this sibling folder, because its path also starts with the
    // app's path. The match has to end at a folder boundary.
    EXPECT_FALSE(SourceResources::isInsideApp(app + "-other/fonts", app));
    EXPECT_FALSE(SourceResources::isInsideApp(app + "/fonts", std::nullopt));
    EXPECT_FALSE(SourceResources::isInsideApp(std::nullopt, app));
}

namespace {
constexpr const char* kFiguresChildEnv = "FERROW_FONTS_FIGURES_CHILD";
}

TEST(Fonts, ChildPrintsItsFiguresFace)
{
    // In a normal run the variable is unset and the test skips itself. The parent test below sets
    // it.
    if (qEnvironmentVariableIsEmpty(kFiguresChildEnv))
        GTEST_SKIP() << "Runs only as the child of the figures test.";
    const QFontInfo info(Fonts::figures(13));
    // The parent test searches for this exact line, so the two formats have to change together.
    std::printf("FIGURES family=%s fixed=%d\n", qPrintable(info.family()), info.fixedPitch() ? 1 : 0);
}

TEST(Fonts, FiguresKeepTheirFaceWhateverMonospaceMeans)
{
    // fontconfig's "monospace" taken over by a proportional face, as an installed font package can
    // do; fontconfig reads its file once per process, so the face is asked in a child.
    QTemporaryDir dir;
    const QString conf = dir.filePath(u"fonts.conf"_s);
    // Includes the system's configuration so that other fonts resolve as usual, then puts Lato in
    // front of whatever "monospace" would match. The strong binding gives that family priority in
    // matching.
    write(conf, "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
                "  <match target=\"pattern\"><test name=\"family\"><string>monospace</string></test>"
                "<edit name=\"family\" mode=\"prepend\" binding=\"strong\"><string>Lato</string></edit>"
                "</match>\n</fontconfig>\n");
    QProcess child;
    // Starts from a copy of the current environment, so the child keeps the settings this program
    // runs with and differs in two variables.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kFiguresChildEnv), u"1"_s);
    env.insert(u"FONTCONFIG_FILE"_s, conf);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_filter=Fonts.ChildPrintsItsFiguresFace"_s});
    // Waits up to 60 seconds; a child that fails to start or hangs fails here, before its output
    // is read.
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    // Searches within the output, because the test framework prints its own lines around the one
    // that matters.
    EXPECT_TRUE(output.contains(u"FIGURES family=%1 fixed=1\n"_s.arg(Fonts::figuresFamily())))
        << output.toStdString();
}
