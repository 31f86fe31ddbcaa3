// Every #include "…" under src/ follows the folder rules: a folder includes only itself and the
// folders its row names, so the engine never reaches the application and the journal never reaches
// the types above it.

#include "support/Paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each folder with the folders it may include directly. What those may include is allowed too, so a
// row names only its nearest neighbours.
const QHash<QString, QStringList>& rules()
{
    static const QHash<QString, QStringList> table = [] {
        const QStringList kitFeatures{
            u"RcloneKit/Transfer"_s,    u"RcloneKit/Compare"_s,    u"RcloneKit/Tuning"_s,
            u"RcloneKit/Accounts"_s,    u"RcloneKit/Setup"_s,      u"RcloneKit/GoogleClient"_s,
            u"RcloneKit/Cloud"_s,       u"RcloneKit/WebControl"_s, u"RcloneKit/StatusLink"_s,
            u"RcloneKit/Diagnostics"_s, u"RcloneKit/Updates"_s};
        QHash<QString, QStringList> t{
            {u"main"_s, {u"Ferrow/Launch"_s}},
            {u"RcloneKit/Async"_s, {}},
            {u"RcloneKit/Util"_s, {u"RcloneKit/Async"_s}},
            {u"RcloneKit/Journal"_s, {u"RcloneKit/Util"_s}},
            {u"RcloneKit/Process"_s, {u"RcloneKit/Journal"_s}},
            {u"RcloneKit/Net"_s, {u"RcloneKit/Journal"_s}},
            {u"RcloneKit/Core"_s, {u"RcloneKit/Process"_s}},
            {u"RcloneKit/Remotes"_s, {u"RcloneKit/Core"_s}},
            {u"RcloneKit/Listing"_s, {u"RcloneKit/Remotes"_s}},
            {u"RcloneKit/Transfer"_s, {u"RcloneKit/Listing"_s, u"RcloneKit/Tuning"_s}},
            {u"RcloneKit/Compare"_s, {u"RcloneKit/Listing"_s, u"RcloneKit/Transfer"_s}},
            {u"RcloneKit/Tuning"_s, {u"RcloneKit/Listing"_s}},
            {u"RcloneKit/Accounts"_s, {u"RcloneKit/Listing"_s, u"RcloneKit/Net"_s}},
            {u"RcloneKit/Setup"_s, {u"RcloneKit/Listing"_s, u"RcloneKit/Accounts"_s}},
            {u"RcloneKit/GoogleClient"_s,
             {u"RcloneKit/Listing"_s, u"RcloneKit/Setup"_s, u"RcloneKit/Accounts"_s}},
            {u"RcloneKit/Cloud"_s, {u"RcloneKit/Listing"_s, u"RcloneKit/Net"_s}},
            {u"RcloneKit/WebControl"_s,
             {u"RcloneKit/Listing"_s, u"RcloneKit/Cloud"_s, u"RcloneKit/Transfer"_s}},
            {u"RcloneKit/StatusLink"_s,
             {u"RcloneKit/Listing"_s, u"RcloneKit/Cloud"_s, u"RcloneKit/Transfer"_s}},
            {u"RcloneKit/Diagnostics"_s, {u"RcloneKit/Listing"_s, u"RcloneKit/Cloud"_s, u"RcloneKit/Net"_s}},
            {u"RcloneKit/Updates"_s, {u"RcloneKit/Listing"_s, u"RcloneKit/Net"_s}},
            {u"VeyLogKit"_s, {}},
            {u"Ferrow/Settings"_s, kitFeatures + QStringList{u"VeyLogKit"_s}},
            {u"Ferrow/Brand"_s, {u"Ferrow/Settings"_s}},
            {u"Ferrow/Accounts"_s, {u"Ferrow/Brand"_s, u"Ferrow/Rack"_s, u"Ferrow/Services"_s}},
            // Remote setup works on a panel's sheet and counts the uploads a removal would hurt.
            {u"Ferrow/Setup"_s, {u"Ferrow/Accounts"_s, u"Ferrow/Browser"_s, u"Ferrow/Uploads"_s}},
            {u"Ferrow/Updates"_s, {u"Ferrow/Brand"_s, u"Ferrow/Rack"_s, u"Ferrow/Services"_s}},
            {u"Ferrow/Diagnostics"_s, {u"Ferrow/Brand"_s, u"Ferrow/Rack"_s, u"Ferrow/Services"_s}},
            {u"Ferrow/WebControl"_s,
             {u"Ferrow/Brand"_s, u"Ferrow/Rack"_s, u"Ferrow/Services"_s, u"Ferrow/Browser"_s,
              u"Ferrow/Uploads"_s}},
            {u"Ferrow/StatusLinks"_s,
             {u"Ferrow/Brand"_s, u"Ferrow/Rack"_s, u"Ferrow/Services"_s, u"Ferrow/Uploads"_s}},
            {u"Ferrow/Corner"_s, {u"Ferrow/Accounts"_s}},
            {u"Ferrow/GoogleClient"_s,
             {u"Ferrow/Brand"_s, u"Ferrow/Rack"_s, u"Ferrow/Services"_s, u"Ferrow/Setup"_s,
              u"Ferrow/Accounts"_s}},
        };
        // The pieces every view draws with: the brand below them, never a feature or a view.
        t.insert(u"Ferrow/Rack"_s, {u"Ferrow/Brand"_s});
        t.insert(u"Ferrow/Services"_s, {u"Ferrow/Brand"_s});
        // The models of the application's subsystems with their own sheets: the brand, the shared
        // pieces, the services and each other, never a views folder, the root model or the window. What
        // several of them draw with lives in Rack/.
        const QStringList features{u"Ferrow/Browser"_s, u"Ferrow/Uploads"_s, u"Ferrow/Compare"_s,
                                   u"Ferrow/Tuning"_s};
        for (const QString& folder : features) {
            QStringList allowed{u"Ferrow/Brand"_s, u"Ferrow/Rack"_s, u"Ferrow/Services"_s};
            for (const QString& other : features)
                if (other != folder)
                    allowed.append(other);
            t.insert(folder, allowed);
        }
        // The views over those models: the models and each other.
        const QStringList viewFolders{u"Ferrow/BrowserViews"_s, u"Ferrow/StatusViews"_s};
        for (const QString& folder : viewFolders) {
            QStringList allowed = features;
            for (const QString& other : viewFolders)
                if (other != folder)
                    allowed.append(other);
            t.insert(folder, allowed);
        }
        const QStringList views =
            features + viewFolders + QStringList{u"Ferrow/Services"_s, u"Ferrow/Rack"_s};
        // An account's page opens the feedback sheet from its avatar.
        t[u"Ferrow/BrowserViews"_s].append(u"Ferrow/Diagnostics"_s);
        // A task row opens the share sheet of its upload's status links.
        t[u"Ferrow/StatusViews"_s].append(u"Ferrow/StatusLinks"_s);
        // The settings window edits what every feature keeps; only the root model and above reach it.
        QStringList settingsWindow = views;
        settingsWindow += QStringList{
            u"Ferrow/Brand"_s,       u"Ferrow/Accounts"_s,    u"Ferrow/Updates"_s,     u"Ferrow/WebControl"_s,
            u"Ferrow/StatusLinks"_s, u"Ferrow/Diagnostics"_s, u"Ferrow/GoogleClient"_s};
        t.insert(u"Ferrow/SettingsWindow"_s, settingsWindow);
        t.insert(u"Ferrow/App"_s,
                 views + QStringList{u"Ferrow/SettingsWindow"_s, u"Ferrow/Updates"_s, u"Ferrow/Diagnostics"_s,
                                     u"Ferrow/WebControl"_s, u"Ferrow/StatusLinks"_s, u"Ferrow/Setup"_s,
                                     u"Ferrow/Corner"_s, u"Ferrow/GoogleClient"_s});
        t.insert(u"Ferrow/Window"_s, {u"Ferrow/App"_s});
        // The top of the program may reach anything.
        for (const QString& top : {u"Ferrow/SelfTest"_s, u"Ferrow/Snapshots"_s, u"Ferrow/Launch"_s})
            t.insert(top, {u"Ferrow/Window"_s});
        // The launch hands its modes over to the renderer.
        t[u"Ferrow/Launch"_s].append(u"Ferrow/Snapshots"_s);
        // The launch chooses the self-test before any model exists.
        t[u"Ferrow/Launch"_s].append(u"Ferrow/SelfTest"_s);
        return t;
    }();
    return table;
}

// The folder a path under src/ belongs to: two levels for the libraries, "VeyLogKit" for the kit
// (it has no folders of its own yet), "main" for the entry.
QString folderOf(const QString& path)
{
    const QStringList parts = path.split(u'/');
    if (parts.size() == 1)
        return parts.first() == u"main.cpp" ? u"main"_s : QString();
    if (parts.first() == u"VeyLogKit")
        return u"VeyLogKit"_s;
    return parts.mid(0, 2).join(u'/');
}

// Everything `folder` may include: itself, its row, and what those rows allow in turn.
QSet<QString> reach(const QString& folder)
{
    QSet<QString> seen{folder};
    QStringList todo{folder};
    while (!todo.isEmpty()) {
        const QString next = todo.takeLast();
        for (const QString& allowed : rules().value(next)) {
            if (!seen.contains(allowed)) {
                seen.insert(allowed);
                todo.append(allowed);
            }
        }
    }
    return seen;
}

// "path:line: text" for each #include "…" of `text` that its folder may not include.
QStringList offences(const QString& path, const QString& text)
{
    static const QRegularExpression include(uR"re(^\s*#\s*include\s*"([^"]+)")re"_s);
    QStringList found;
    const QString folder = folderOf(path);
    if (!rules().contains(folder)) {
        found.append(path + u": the folder "_s + folder + u" has no row in the include rules"_s);
        return found;
    }
    const QSet<QString> allowed = reach(folder);
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = include.match(lines.at(i));
        if (!m.hasMatch())
            continue;
        const QString target = folderOf(m.captured(1));
        if (!allowed.contains(target))
            found.append(u"%1:%2: %3"_s.arg(path).arg(i + 1).arg(lines.at(i).trimmed()));
    }
    return found;
}

TEST(IncludeRules, EverySourceFileFollowsTheFolderRules)
{
    const QString src = FerrowTest::sourceDir() + u"/src"_s;
    QStringList all;
    int files = 0;
    QDirIterator it(src, {u"*.h"_s, u"*.cpp"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        all += offences(QDir(src).relativeFilePath(file), QString::fromUtf8(f.readAll()));
        ++files;
    }
    EXPECT_GT(files, 100);
    EXPECT_TRUE(all.isEmpty()) << all.join(u'\n').toStdString();
}

struct Planted {
    const char* name;
    const char* path;
    const char* line;
    bool allowed;
};

class IncludeRulesPlanted : public ::testing::TestWithParam<Planted> {};

TEST_P(IncludeRulesPlanted, AreJudgedByTheirFolder)
{
    const Planted& c = GetParam();
    const QString text = u"#pragma once\n\n"_s + QString::fromUtf8(c.line) + u"\n"_s;
    const QStringList found = offences(QString::fromUtf8(c.path), text);
    if (c.allowed) {
        EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
    } else {
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found.first(), QString::fromUtf8(c.path) + u":3: "_s + QString::fromUtf8(c.line));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IncludeRulesPlanted,
    ::testing::Values(
        Planted{"JournalReachingCore", "RcloneKit/Journal/Bad.cpp",
                "#include \"RcloneKit/Core/RcloneError.h\"", false},
        Planted{"EngineReachingTheApplication", "RcloneKit/Listing/Bad.h",
                "#include \"Ferrow/App/AppModel.h\"", false},
        Planted{"ViewReachingTheRootModel", "Ferrow/Browser/Bad.cpp", "#include \"Ferrow/App/AppModel.h\"",
                false},
        Planted{"KitReachingTheEngine", "VeyLogKit/Bad.cpp", "#include \"RcloneKit/Util/Trim.h\"", false},
        Planted{"SideFeatures", "RcloneKit/Updates/Bad.cpp", "#include \"RcloneKit/Transfer/JobPlan.h\"",
                false},
        Planted{"FeatureReachingTheBrowserViews", "Ferrow/Tuning/Bad.cpp",
                "#include \"Ferrow/BrowserViews/PathBar.h\"", false},
        Planted{"FeatureReachingTheStatusViews", "Ferrow/GoogleClient/Bad.cpp",
                "#include \"Ferrow/StatusViews/TaskRow.h\"", false},
        Planted{"SheetReachingTheStatusViews", "Ferrow/Setup/Bad.cpp",
                "#include \"Ferrow/StatusViews/StatusPanel.h\"", false},
        Planted{"PiecesReachingAFeature", "Ferrow/Rack/Bad.cpp", "#include \"Ferrow/Uploads/UploadTask.h\"",
                false},
        Planted{"FeatureDrawingWithTheRack", "Ferrow/Tuning/Good.cpp", "#include \"Ferrow/Rack/RowPieces.h\"",
                true},
        Planted{"ViewsOverTheFeatures", "Ferrow/StatusViews/Good.cpp",
                "#include \"Ferrow/Tuning/TuneSection.h\"", true},
        Planted{"ProcessBelowCore", "RcloneKit/Process/Bad.cpp", "#include \"RcloneKit/Core/RcloneError.h\"",
                false},
        Planted{"FeatureOverListing", "RcloneKit/Transfer/Good.cpp", "#include \"RcloneKit/Util/Trim.h\"",
                true},
        Planted{"CompareOverTransfer", "RcloneKit/Compare/Good.cpp",
                "#include \"RcloneKit/Transfer/JobPlan.h\"", true},
        Planted{"WindowOverEverything", "Ferrow/Window/Good.cpp", "#include \"Ferrow/App/AppModel.h\"", true},
        Planted{"SystemHeadersPass", "RcloneKit/Async/Good.h", "#include <QString>", true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
