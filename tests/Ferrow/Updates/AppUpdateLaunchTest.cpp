#include "Ferrow/Updates/AppUpdateModel.h"

#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/StagedCopy.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

void writeInstall(const QString& at, const QString& version)
{
    QDir().mkpath(at + u"/bin"_s);
    QFile info(at + u"/app-info.json"_s);
    info.open(QIODevice::WriteOnly);
    info.write(R"({"identifier":"halvane.ferrow","executable":"ferrow","version":")" + version.toUtf8() +
               "\"}");
}

} // namespace

TEST(AppUpdateLaunch, AVersionStagedInAnEarlierRunTakesOverBeforeAnyWindow)
{
    enum class Stage { none, named, unnamed };
    const struct {
        const char* what;
        bool enabled;
        Stage stage;
        QString staged;
        QString tried;
        bool replaceable;
        AppHandOver::Result::Kind answer;
        bool handedOver;
        bool handOverAsked;
        bool stageKept;
    } rows[] = {
        {"switched off",
         false,
         Stage::named,
         u"2.0"_s,
         {},
         true,
         AppHandOver::Result::Kind::handedOver,
         false,
         false,
         true},
        {"nothing staged",
         true,
         Stage::none,
         {},
         {},
         true,
         AppHandOver::Result::Kind::handedOver,
         false,
         false,
         false},
        {"a stage naming no version",
         true,
         Stage::unnamed,
         {},
         {},
         true,
         AppHandOver::Result::Kind::handedOver,
         false,
         false,
         false},
        {"not newer",
         true,
         Stage::named,
         u"1.0"_s,
         {},
         true,
         AppHandOver::Result::Kind::handedOver,
         false,
         false,
         false},
        {"put aside", true, Stage::named, u"2.0"_s, u"2.0"_s, true, AppHandOver::Result::Kind::handedOver,
         false, false, true},
        {"cannot replace itself",
         true,
         Stage::named,
         u"2.0"_s,
         {},
         false,
         AppHandOver::Result::Kind::handedOver,
         false,
         false,
         true},
        {"hands over",
         true,
         Stage::named,
         u"2.0"_s,
         {},
         true,
         AppHandOver::Result::Kind::handedOver,
         true,
         true,
         true},
        {"the hand-over fails",
         true,
         Stage::named,
         u"2.0"_s,
         {},
         true,
         AppHandOver::Result::Kind::failed,
         false,
         true,
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir dir;
        AppUpdateSettings settings;
        settings.folders = AppUpdateFolders(dir.filePath(u"home"_s), dir.filePath(u"spool"_s));
        settings.currentApp = dir.filePath(u"Ferrow"_s);
        if (row.replaceable)
            writeInstall(settings.currentApp, u"1.0"_s);
        const AppUpdateConfig config;
        if (row.stage != Stage::none)
            writeInstall(settings.folders.stagedApp(config), row.staged.isEmpty() ? u"2.0"_s : row.staged);
        if (row.stage == Stage::named)
            FerrowTest::markStaged(settings.folders, config, row.staged);
        if (!row.tried.isEmpty())
            settings.folders.setTried(*AppVersion::from(row.tried));
        QStringList asked;
        EXPECT_EQ(AppUpdateModel::applyStagedAtLaunch(row.enabled, settings, u"1.0"_s,
                                                      [&](AppVersion version) {
                                                          asked.append(version.text());
                                                          return AppHandOver::Result{row.answer, {}};
                                                      }),
                  row.handedOver);
        EXPECT_EQ(!asked.isEmpty(), row.handOverAsked);
        if (row.handOverAsked) {
            EXPECT_EQ(asked, QStringList{row.staged});
        }
        EXPECT_EQ(QFileInfo::exists(settings.folders.stage()), row.stageKept);
    }
}

TEST(AppUpdateLaunch, AnInstallLeftEmptyByAKilledSwapIsPutBackBeforeAnythingElse)
{
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        QTemporaryDir dir;
        AppUpdateSettings settings;
        settings.folders = AppUpdateFolders(dir.filePath(u"home"_s), dir.filePath(u"spool"_s));
        settings.currentApp = dir.filePath(u"Ferrow"_s);
        const QString kept = settings.folders.previous() + u"/Ferrow"_s;
        AppUpdateFolders::make(settings.folders.previous());
        writeInstall(kept, u"1.0"_s);
        QFile program(kept + u"/bin/ferrow"_s);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        program.close();
        // The record a swap writes before its first rename, in its stored form.
        QDir().mkpath(settings.folders.home());
        QFile record(settings.folders.home() + u"/swap.json"_s);
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write(QJsonDocument(QJsonObject{{u"install"_s, settings.currentApp}, {u"previous"_s, kept}})
                         .toJson(QJsonDocument::Compact));
        record.close();

        bool asked = false;
        EXPECT_FALSE(AppUpdateModel::applyStagedAtLaunch(enabled, settings, u"1.0"_s, [&](AppVersion) {
            asked = true;
            return AppHandOver::Result::handedOver();
        }));
        EXPECT_FALSE(asked);
        EXPECT_EQ(AppHandOver::installVersion(settings.currentApp)->text(), u"1.0"_s);
        EXPECT_FALSE(QFileInfo::exists(kept));
        EXPECT_FALSE(QFileInfo::exists(record.fileName()));
    }
}

TEST(AppUpdateLaunch, AStageOthersMayWriteIsNeitherUsedNorEmptied)
{
    QTemporaryDir dir;
    AppUpdateSettings settings;
    settings.folders = AppUpdateFolders(dir.filePath(u"home"_s), dir.filePath(u"spool"_s));
    settings.currentApp = dir.filePath(u"Ferrow"_s);
    writeInstall(settings.currentApp, u"1.0"_s);
    const AppUpdateConfig config;
    writeInstall(settings.folders.stagedApp(config), u"2.0"_s);
    ASSERT_TRUE(FerrowTest::markStaged(settings.folders, config, u"2.0"_s));
    QFile::setPermissions(settings.folders.stage(), QFile::Permissions(0x7777));
    bool asked = false;
    EXPECT_FALSE(AppUpdateModel::applyStagedAtLaunch(true, settings, u"1.0"_s, [&](AppVersion) {
        asked = true;
        return AppHandOver::Result::handedOver();
    }));
    EXPECT_FALSE(asked);
    EXPECT_TRUE(QFileInfo::exists(settings.folders.stagedApp(config)));
}

// Each way a stage or its spool may be refused at a launch: nothing is handed over, the copy stays
// where it lies, and one note in update.log and one in the journal (which names no path) say why.
TEST(AppUpdateLaunch, AStageRefusedAtLaunchSaysSoOnceInTheLogAndTheJournal)
{
    const struct {
        const char* what;
        std::function<void(const QString& spool)> spoil;
        QString note;
        bool asSuperuser = false;
    } rows[] = {
        {"a stage its group may write",
         [](const QString& spool) { QFile::setPermissions(spool + u"/stage"_s, QFile::Permissions(0x7770)); },
         u"the unpacked version is refused: its folder may be written by others"_s},
        {"a spool anyone may write",
         [](const QString& spool) { QFile::setPermissions(spool, QFile::Permissions(0x7707)); },
         u"the update folder beside the install is not used: its folder may be written by others"_s},
        {"a stage of another user",
         [](const QString& spool) {
             ASSERT_EQ(::chown(QFile::encodeName(spool + u"/stage"_s).constData(), 4242, 4242), 0);
         },
         u"the unpacked version is refused: its folder belongs to another user"_s, true},
        {"a stage that is a link",
         [](const QString& spool) {
             ASSERT_TRUE(QFile::rename(spool + u"/stage"_s, spool + u"/elsewhere"_s));
             ASSERT_TRUE(QFile::link(spool + u"/elsewhere"_s, spool + u"/stage"_s));
         },
         u"the unpacked version is refused: its folder is not a folder"_s},
        {"a spool that is a link",
         [](const QString& spool) {
             ASSERT_TRUE(QFile::rename(spool, spool + u"-elsewhere"_s));
             ASSERT_TRUE(QFile::link(spool + u"-elsewhere"_s, spool));
         },
         u"the update folder beside the install is not used: its folder is not a folder"_s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.asSuperuser && ::geteuid() != 0)
            continue;
        QTemporaryDir dir;
        const AppUpdateConfig config;
        const QString install = dir.filePath(u"opt/Ferrow"_s);
        const QString spool = dir.filePath(u"opt/.Ferrow-update"_s);
        writeInstall(install, u"1.0"_s);
        const AppUpdateFolders beside = AppUpdateFolders::standard(dir.filePath(u"data"_s), install, config);
        ASSERT_EQ(beside.spool(), spool);
        AppUpdateFolders::make(beside.stage());
        writeInstall(beside.stagedApp(config), u"2.0"_s);
        ASSERT_TRUE(FerrowTest::markStaged(beside, config, u"2.0"_s));
        row.spoil(spool);

        FerrowTest::JournalCapture journal;
        AppUpdateSettings settings;
        settings.currentApp = install;
        settings.folders = AppUpdateFolders::standard(dir.filePath(u"data"_s), install, config);
        bool asked = false;
        EXPECT_FALSE(AppUpdateModel::applyStagedAtLaunch(true, settings, u"1.0"_s, [&](AppVersion) {
            asked = true;
            return AppHandOver::Result::handedOver();
        }));
        EXPECT_FALSE(asked);
        EXPECT_TRUE(QFileInfo::exists(beside.stagedApp(config) + u"/app-info.json"_s));

        QFile log(settings.folders.logFile());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.first().endsWith(u"] "_s + row.note)) << lines.first().toStdString();
        QStringList notes;
        for (const JournalEvent& event : journal.named(u"update.app_note"_s))
            for (const JournalField& field : event.fields)
                notes.append(field.value.text());
        EXPECT_EQ(notes, QStringList{row.note});
    }
}

// The launch looks at a staged version before its journal starts: a refusal it notes then is in
// update.log at once and joins the journal, once, when the journal is on.
TEST(AppUpdateLaunch, ARefusalNotedBeforeTheJournalStartsJoinsItOnceItIsOn)
{
    {
        // Whatever earlier tests of this program noted while no journal was on.
        FerrowTest::JournalCapture before;
        AppUpdateFolders::journalHeldNotes();
    }
    QTemporaryDir dir;
    const AppUpdateConfig config;
    const QString install = dir.filePath(u"opt/Ferrow"_s);
    writeInstall(install, u"1.0"_s);
    AppUpdateSettings settings;
    settings.currentApp = install;
    settings.folders = AppUpdateFolders::standard(dir.filePath(u"data"_s), install, config);
    AppUpdateFolders::make(settings.folders.stage());
    writeInstall(settings.folders.stagedApp(config), u"2.0"_s);
    ASSERT_TRUE(FerrowTest::markStaged(settings.folders, config, u"2.0"_s));
    QFile::setPermissions(settings.folders.stage(), QFile::Permissions(0x7770));

    ASSERT_FALSE(Journal::isOn());
    EXPECT_FALSE(AppUpdateModel::applyStagedAtLaunch(
        true, settings, u"1.0"_s, [&](AppVersion) { return AppHandOver::Result::handedOver(); }));
    const QString note = u"the unpacked version is refused: its folder may be written by others"_s;
    QFile log(settings.folders.logFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().trimmed().endsWith(note.toUtf8()));

    FerrowTest::JournalCapture journal;
    AppUpdateFolders::journalHeldNotes();
    AppUpdateFolders::journalHeldNotes();
    QStringList notes;
    for (const JournalEvent& event : journal.named(u"update.app_note"_s))
        for (const JournalField& field : event.fields)
            notes.append(field.value.text());
    EXPECT_EQ(notes, QStringList{note});
}
