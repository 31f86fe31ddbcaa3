// The settings and the upload tasks linked in from a dotfiles folder, as GNU stow and home-manager
// leave them, in a throw-away home: the real stores read and save them where the links lead, and the
// window tells of anything in their place that is no file of the user's.

#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/QSettingsStore.h"
#include "Ferrow/Uploads/UploadTaskStore.h"
#include "Ferrow/Window/RootWindow.h"
#include "Ferrow/Window/WindowFixture.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Journal/Journal.h"
#include "support/JournalCapture.h"
#include "support/OddFiles.h"
#include "support/QStringPrinter.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;

namespace {

// A home laid out as the desktop's standards lay one out, with a dotfiles folder in it.
struct Home {
    QTemporaryDir dir;
    QString config = dir.filePath(u"config/Ferrow"_s);
    QString data = dir.filePath(u"data/Ferrow"_s);
    QString dotfiles = dir.filePath(u"dotfiles/ferrow"_s);

    Home()
    {
        for (const QString& folder : {config, data, dotfiles})
            EXPECT_TRUE(QDir().mkpath(folder));
    }
    QString settings() const { return QDir(config).filePath(u"ferrow.json"_s); }
    QString uploads() const { return QDir(data).filePath(u"uploads.json"_s); }
    // Links `path` to `target` by a relative path, as stow does.
    static void link(const QString& target, const QString& path)
    {
        const QString relative = QDir(QFileInfo(path).path()).relativeFilePath(target);
        ASSERT_EQ(::symlink(QFile::encodeName(relative).constData(), QFile::encodeName(path).constData()), 0);
    }
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

ino_t inodeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

QList<StoredUpload> finishedTasks(const QString& folder, int count)
{
    QList<StoredUpload> tasks;
    for (int i = 0; i < count; ++i) {
        StoredUpload upload;
        upload.id = QUuid::createUuid();
        upload.spec = RcloneKit::UploadSpec(u"Shoot %1"_s.arg(i), {RcloneKit::LocalItem(folder, true)},
                                            RcloneKit::RemoteLocation(u"mem"_s, u"Backup"_s),
                                            RcloneKit::UploadOptions());
        upload.createdAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0), QTimeZone::utc());
        upload.state = u"finished"_s;
        tasks.append(upload);
    }
    return tasks;
}

// The real model over the home's real stores, with the window on it, started.
struct Launch {
    std::shared_ptr<RcloneKit::ManualClock> clock = std::make_shared<RcloneKit::ManualClock>();
    std::unique_ptr<AppModel> model;
    AppDelegate delegate;
    std::unique_ptr<RootWindow> window;

    Launch(const Home& home, FerrowTest::WindowEnv& env)
    {
        AppModel::Options options;
        options.clock = clock;
        options.wallClock = std::shared_ptr<RcloneKit::WallClock>(clock, &clock->wall());
        options.candidates = QStringList{};
        options.home = home.dir.path();
        options.uploadTasksFile = home.uploads();
        model = std::make_unique<AppModel>(
            std::make_unique<AppSettings>(std::make_shared<QSettingsStore>(home.settings())), std::nullopt,
            options);
        window = std::make_unique<RootWindow>(*model, delegate, env.env, FerrowTest::quietParts());
        window->resize(1280, 800);
        FerrowTest::runTask(model->start());
    }
    QLabel* label(const char* name) const { return window->findChild<QLabel*>(QString::fromLatin1(name)); }
};

} // namespace

// Both files kept in the user's dotfiles and linked in: read as they are, nothing set aside, the window
// quiet; a change is saved into the file the link leads to, replaced whole beside itself, and the
// links stay.
TEST(LinkedStateFiles, FilesLinkedInFromDotfilesAreReadAndSavedWhereTheLinksLead)
{
    FerrowTest::WindowEnv env(false);
    FerrowTest::JournalCapture journal;
    RcloneKit::Journal::beginRun(u"abcd1234"_s);
    Home home;
    const QString settingsFile = QDir(home.dotfiles).filePath(u"ferrow.json"_s);
    const QString uploadsFile = QDir(home.dotfiles).filePath(u"uploads.json"_s);
    writeFile(settingsFile,
              "{\n    \"configPath\": \"/srv/studio/rclone.conf\",\n    \"simultaneousJobs\": 4\n}\n");
    writeFile(uploadsFile, UploadTaskStore::encode(finishedTasks(home.dir.path(), 2)));
    Home::link(settingsFile, home.settings());
    Home::link(uploadsFile, home.uploads());

    {
        Launch launch(home, env);
        AppModel& model = *launch.model;
        EXPECT_EQ(model.settings().configPath(), u"/srv/studio/rclone.conf"_s);
        EXPECT_EQ(model.settings().simultaneousJobs(), 4);
        EXPECT_EQ(model.uploads().tasks().size(), 2);
        EXPECT_FALSE(launch.label("settingsProblem")->isVisibleTo(launch.window.get()));
        EXPECT_FALSE(launch.label("uploadsUnread")->isVisibleTo(launch.window.get()));

        // The launch's own saves land first: a file they replace gives its number up for a later one.
        model.settings().store().flush();
        const ino_t settingsBefore = inodeOf(settingsFile);
        model.settings().setSimultaneousJobs(6);
        model.settings().store().flush();
        EXPECT_EQ(
            QJsonDocument::fromJson(contentsOf(settingsFile)).object().value(u"simultaneousJobs"_s).toInt(),
            6);
        EXPECT_NE(inodeOf(settingsFile), settingsBefore) << "replaced whole, not written into";

        const ino_t uploadsBefore = inodeOf(uploadsFile);
        model.uploadStore().save(finishedTasks(home.dir.path(), 3));
        EXPECT_EQ(UploadTaskStore(home.uploads(), launch.clock->wall()).read().size(), 3);
        EXPECT_NE(inodeOf(uploadsFile), uploadsBefore);
    }
    for (const QString& path : {home.settings(), home.uploads()}) {
        EXPECT_EQ(FerrowTest::typeAt(path), S_IFLNK) << path.toStdString();
        EXPECT_TRUE(FerrowTest::asideBeside(path).isEmpty()) << path.toStdString();
    }
    EXPECT_EQ(QFileInfo(home.settings()).symLinkTarget(), settingsFile);
    EXPECT_EQ(QFileInfo(home.uploads()).symLinkTarget(), uploadsFile);
    EXPECT_EQ(QDir(home.dotfiles).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{u"ferrow.json"_s, u"uploads.json"_s}))
        << "no temporary is left beside the user's files";
    EXPECT_TRUE(journal.named(u"app.state_cleared"_s).isEmpty());
    EXPECT_TRUE(journal.named(u"setting.damaged"_s).isEmpty());
}

// Whatever else stands where the settings or the tasks belong (a link to nothing, as before the
// dotfiles are checked out, a link to another user's file, a FIFO, a folder) is never read or written
// through: it is moved aside, untouched, with the journal's line, and the window says what was there
// and where it went, not only the journal.
TEST(LinkedStateFiles, WhatIsNoFileOfTheUsersIsMovedAsideAndSaidInTheWindow)
{
    FerrowTest::WindowEnv env(false);
    const struct {
        const char* what;
        // Puts it at `path` of the home; true when it was made.
        std::function<bool(const Home&, const QString& path)> make;
        const char* kind;
        QString said;
    } rows[] = {
        {"a link to nothing",
         [](const Home& home, const QString& path) {
             Home::link(QDir(home.dotfiles).filePath(QFileInfo(path).fileName()), path);
             return FerrowTest::typeAt(path) == S_IFLNK;
         },
         "link", u"a link that leads to no file of yours"_s},
        {"a link to another user's file",
         [](const Home& home, const QString& path) {
             QString theirs = u"/etc/passwd"_s;
             if (::geteuid() == 0) {
                 theirs = QDir(home.dotfiles).filePath(QFileInfo(path).fileName());
                 writeFile(theirs, "{}");
                 if (::chown(QFile::encodeName(theirs).constData(), 65534, 65534) != 0)
                     return false;
             }
             Home::link(theirs, path);
             return FerrowTest::typeAt(path) == S_IFLNK;
         },
         "link", u"a link that leads to no file of yours"_s},
        {"a FIFO",
         [](const Home&, const QString& path) {
             return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
         },
         "fifo", u"a named pipe"_s},
        {"a folder", [](const Home&, const QString& path) { return QDir().mkdir(path); }, "folder",
         u"a folder"_s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FerrowTest::JournalCapture journal;
        RcloneKit::Journal::beginRun(u"abcd1234"_s);
        Home home;
        ASSERT_TRUE(row.make(home, home.settings()));
        ASSERT_TRUE(row.make(home, home.uploads()));
        const mode_t type = FerrowTest::typeAt(home.settings());
        // The journal's start reads the settings before the window's store, as at a launch.
        {
            const AppSettings early(std::make_shared<QSettingsStore>(home.settings()));
        }

        Launch launch(home, env);
        EXPECT_EQ(launch.model->settings().simultaneousJobs(), 2) << "the standard settings";
        EXPECT_TRUE(launch.model->uploads().tasks().isEmpty());
        const QStringList settingsAside = FerrowTest::asideBeside(home.settings());
        const QStringList uploadsAside = FerrowTest::asideBeside(home.uploads());
        ASSERT_EQ(settingsAside.size(), 1);
        ASSERT_EQ(uploadsAside.size(), 1);
        EXPECT_EQ(FerrowTest::typeAt(QDir(home.config).filePath(settingsAside.first())), type) << "untouched";

        QLabel* settings = launch.label("settingsProblem");
        ASSERT_TRUE(settings);
        EXPECT_TRUE(settings->isVisibleTo(launch.window.get()));
        EXPECT_EQ(settings->text(), u"Ferrow did not read its settings file ("_s + home.settings() +
                                        u"): it was "_s + row.said + u". Ferrow moved it aside as "_s +
                                        QDir(home.config).filePath(settingsAside.first()) +
                                        u", untouched, and uses the standard settings."_s);
        QLabel* uploads = launch.label("uploadsUnread");
        ASSERT_TRUE(uploads);
        EXPECT_TRUE(uploads->isVisibleTo(launch.window.get()));
        EXPECT_EQ(uploads->text(), u"The upload tasks were not read: their file ("_s + home.uploads() +
                                       u") was "_s + row.said + u". Ferrow moved it aside as "_s +
                                       QDir(home.data).filePath(uploadsAside.first()) +
                                       u", untouched, so no tasks are listed."_s);

        QStringList cleared;
        for (const RcloneKit::JournalEvent& event : journal.named(u"app.state_cleared"_s)) {
            QStringList words;
            for (const auto& field : event.fields)
                words.append(field.value.text());
            cleared.append(words.join(u' '));
        }
        cleared.sort();
        EXPECT_EQ(cleared, (QStringList{u"ferrow.json %1 moved_aside"_s.arg(QLatin1StringView(row.kind)),
                                        u"uploads.json %1 moved_aside"_s.arg(QLatin1StringView(row.kind))}));
    }
}
