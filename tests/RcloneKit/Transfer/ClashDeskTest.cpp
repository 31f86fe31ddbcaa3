#include "RcloneKit/Transfer/ClashDesk.h"
#include "RcloneKit/Util/StateFile.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::JournalCapture;
using Question = ClashDesk::Question;

namespace {

JobPlan download(const QString& title)
{
    JobPlan p;
    p.id = QUuid::createUuid();
    p.kind = JobPlan::Kind::download;
    p.title = title;
    p.source = u"sftp:Work"_s;
    p.destination = u"/home/me/Downloads"_s;
    p.arguments = {u"copy"_s, p.source, p.destination};
    p.keepsExisting = true;
    return p;
}

Question question(const QStringList& names, std::optional<UploadSpec> spec = std::nullopt)
{
    return {QUuid::createUuid(), download(names.value(0)), nullptr, names, std::move(spec), std::nullopt};
}

UploadSpec spec()
{
    return UploadSpec(std::nullopt, {LocalItem(u"/home/me/Shot"_s, true)}, RemoteLocation(u"gd"_s, u"Work"_s),
                      UploadOptions::now(), true, true);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class ClashDeskTest : public ::testing::Test {
protected:
    QString path() const { return m_dir.filePath(u"state/open-questions.json"_s); }
    QStringList leftInState() const
    {
        return QDir(m_dir.filePath(u"state"_s)).entryList(QDir::Files | QDir::Hidden);
    }
    QTemporaryDir m_dir;
    JournalCapture m_journal;
};

} // namespace

TEST_F(ClashDeskTest, NamesAcrossQuestionsInOrder)
{
    ClashDesk desk;
    QSignalSpy changed(&desk, &ClashDesk::changed);
    desk.add(question({}));
    EXPECT_EQ(changed.size(), 0);
    EXPECT_TRUE(desk.store().memory().isEmpty());

    desk.add(question({u"a"_s, u"b"_s}));
    desk.add(question({u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s}));
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(desk.count(), 7);
    const struct {
        qsizetype limit;
        QStringList names;
    } cases[] = {{0, {}},
                 {1, {u"a"_s}},
                 {3, {u"a"_s, u"b"_s, u"c"_s}},
                 {7, {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s}},
                 {100, desk.names(7)}};
    for (const auto& c : cases)
        EXPECT_EQ(desk.names(c.limit), c.names) << c.limit;

    // A store without a file keeps the saved form in memory, and restores it into an empty desk only.
    ASSERT_EQ(desk.store().memory().size(), 2);
    ClashDesk again;
    again.setStore(desk.store());
    again.restore();
    ASSERT_EQ(again.questions().size(), 2);
    EXPECT_EQ(again.questions().at(1).names, desk.questions().at(1).names);
    EXPECT_NE(again.questions().at(1).id, desk.questions().at(1).id);
    again.restore();
    EXPECT_EQ(again.questions().size(), 2);

    EXPECT_EQ(desk.takeAll().size(), 2);
    EXPECT_EQ(desk.count(), 0);
    EXPECT_TRUE(desk.store().memory().isEmpty());
}

TEST_F(ClashDeskTest, TheFileHoldsExactlyTheOpenQuestions)
{
    ClashDesk desk;
    desk.setStore(ClashQuestionStore(path()));
    const Question first = question({u"a.txt"_s, u"sub/b.txt"_s});
    const Question upload = question({u"Shot/c.exr"_s}, spec());
    desk.add(first);
    desk.add(upload);

    const QJsonDocument saved = QJsonDocument::fromJson(readAll(path()));
    ASSERT_TRUE(saved.isArray());
    ASSERT_EQ(saved.array().size(), 2);
    const QJsonObject one = saved.array().at(0).toObject();
    EXPECT_EQ(one.keys(), (QStringList{u"names"_s, u"plan"_s}));
    EXPECT_EQ(JobPlan::fromJson(one.value(u"plan"_s).toObject()), first.plan);
    EXPECT_EQ(saved.array().at(1).toObject().value(u"spec"_s).toObject(), spec().toJson());
    EXPECT_EQ(QFile(path()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    // A restart brings the questions back, without their job.
    ClashDesk restarted;
    restarted.setStore(ClashQuestionStore(path()));
    restarted.restore();
    ASSERT_EQ(restarted.questions().size(), 2);
    EXPECT_EQ(restarted.questions().at(0).plan, first.plan);
    EXPECT_EQ(restarted.questions().at(1).spec, spec());
    EXPECT_EQ(restarted.questions().at(1).job, nullptr);
    const auto restored = m_journal.named(u"transfer.clash_restored"_s);
    ASSERT_EQ(restored.size(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(restored.at(0), u"questions"_s).toInt(), 2);
    EXPECT_EQ(FerrowTest::fieldOf(restored.at(0), u"files"_s).toInt(), 3);

    restarted.takeAll();
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_TRUE(leftInState().isEmpty()) << leftInState().join(u' ').toStdString();
}

TEST_F(ClashDeskTest, WhatARestartCannotRead)
{
    const QByteArray plan = QJsonDocument(download(u"a"_s).toJson()).toJson(QJsonDocument::Compact);
    const struct {
        const char* what;
        QByteArray file;
        bool complains;
    } cases[] = {
        {"no file", {}, false},
        {"only questions without names", "[{\"plan\":" + plan + ",\"names\":[]}]", false},
        {"not JSON", "[{\"plan\":", true},
        {"not a list", "{\"plan\":" + plan + ",\"names\":[\"a\"]}", true},
        {"a question without names", "[{\"plan\":" + plan + ",\"names\":[\"a\"]},{\"plan\":" + plan + "}]",
         true},
        {"a question with a spec that does not read",
         "[{\"plan\":" + plan + ",\"names\":[\"a\"],\"spec\":{}}]", true},
        {"a plan of no kind", "[{\"plan\":{\"id\":\"x\"},\"names\":[\"a\"]}]", true},
    };
    for (const auto& c : cases) {
        QDir(m_dir.filePath(u"state"_s)).removeRecursively();
        QDir().mkpath(m_dir.filePath(u"state"_s));
        if (!c.file.isEmpty())
            writeFile(path(), c.file);
        m_journal.clear();
        ClashDesk desk;
        desk.setStore(ClashQuestionStore(path()));
        desk.restore();
        EXPECT_TRUE(desk.questions().isEmpty()) << c.what;
        EXPECT_TRUE(m_journal.named(u"transfer.clash_restored"_s).isEmpty()) << c.what;
        EXPECT_EQ(m_journal.named(u"transfer.questions_unreadable"_s).size(), c.complains ? 1 : 0) << c.what;
        if (!c.complains)
            continue;
        // The unreadable file is kept aside whole, so the next question cannot overwrite it.
        const QStringList left = leftInState();
        ASSERT_EQ(left.size(), 1) << c.what;
        EXPECT_TRUE(left.at(0).startsWith(u"open-questions.unreadable-"_s)) << c.what;
        EXPECT_EQ(readAll(m_dir.filePath(u"state/"_s + left.at(0))), c.file) << c.what;
        desk.add(question({u"new"_s}));
        EXPECT_EQ(leftInState().size(), 2) << c.what;
        desk.takeAll();
        EXPECT_EQ(leftInState(), left) << c.what;
    }
}

TEST_F(ClashDeskTest, AFileThatCannotBeWrittenKeepsTheQuestions)
{
    QDir().mkpath(path());
    ClashDesk desk;
    desk.setStore(ClashQuestionStore(path()));
    desk.add(question({u"a"_s}));
    EXPECT_EQ(desk.count(), 1);
    const auto failed = m_journal.named(u"transfer.questions_save"_s);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_FALSE(FerrowTest::fieldOf(failed.at(0), u"ok"_s).toBool());
    EXPECT_FALSE(FerrowTest::fieldOf(failed.at(0), u"err"_s).text().isEmpty());

    // Nor can a folder in its place be removed: the answer still empties the desk.
    m_journal.clear();
    desk.takeAll();
    EXPECT_EQ(desk.count(), 0);
    EXPECT_EQ(m_journal.named(u"transfer.questions_save"_s).size(), 1);

    EXPECT_TRUE(ClashQuestionStore::standard().file()->endsWith(u"/Ferrow/open-questions.json"_s));
    EXPECT_EQ(*ClashQuestionStore::standard().file(), StateFile::path(u"open-questions.json"_s));
}
