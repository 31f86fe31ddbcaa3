// The setup sheet over a hand-made root and a client store that can hold back and refuse: a pasted
// client file fills the fields and is kept, typed pairs that fail their checks say why, any edit
// clears the sentence, the keyring's refusals keep the sheet open, Remove asks first, drops and
// Choose… take the first file (a web link, a huge file and a FIFO are no client file), Cancel leaves a
// keep under way to finish, and the sheet drawn in its states.
#include "Ferrow/GoogleClient/ClientSetupSheet.h"
#include "ClientHostFixture.h"
#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/GoogleClient/ClientSheetParts.h"

#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;
using FerrowTest::ClientHost;
using FerrowTest::ownClient;
using RcloneKit::GoogleClient;
using RcloneKit::GoogleClientProblem;

namespace {

const GoogleClient kFileClient{u"987-file"_s + GoogleClient::idSuffix(), u"GOCSPX-from-file"_s};

QByteArray desktopFile(const GoogleClient& client = kFileClient)
{
    return R"({"installed":{"client_id":")" + client.id.toUtf8() + R"(","client_secret":")" +
           client.secret.toUtf8() + R"(","redirect_uris":["http://localhost"]}})";
}

std::optional<QString> tipOf(const CapsButton& button)
{
    const auto tip = CapsButton::tipFor(button.look(), button.isOn());
    return tip ? std::optional<QString>(tip->text) : std::nullopt;
}

// The sentence under the fields as drawn; none while the line is hidden.
std::optional<QString> line(const ClientSetupSheet& sheet)
{
    if (!sheet.problemRow()->isVisibleTo(&sheet))
        return std::nullopt;
    return sheet.problemRow()->label()->text();
}

QLineEdit* entry(BrandField* field)
{
    return field->findChild<QLineEdit*>();
}

// Pastes `text` into the field the way the user does.
void paste(BrandField* field, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    entry(field)->setFocus();
    entry(field)->paste();
}

struct OpenSheet {
    explicit OpenSheet(std::optional<GoogleClient> own = std::nullopt) : host(own)
    {
        sheet = new ClientSetupSheet(w.env, host, [this] { ++closed; });
        sheet->resize(ClientSetupSheet::sheetWidth - 56, 300);
        sheet->show();
    }
    ~OpenSheet() { delete sheet; }
    FerrowTest::SheetEnv w;
    ClientHost host;
    int closed = 0;
    ClientSetupSheet* sheet = nullptr;
};

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// The whole file pasted into the ID field is read as one, whatever the secret field holds, and the
// fields show what was taken from it while the keep runs.
TEST(ClientSetupSheet, APastedClientFileFillsTheFieldsAndIsKept)
{
    OpenSheet s;
    s.host.store->hold();
    paste(s.sheet->idField(), QString::fromUtf8(desktopFile()));
    QTest::keyClicks(entry(s.sheet->secretField()), u"typed"_s);
    EXPECT_TRUE(s.sheet->saveButton()->isOn());
    QTest::keyClick(entry(s.sheet->idField()), Qt::Key_Return);

    EXPECT_EQ(s.sheet->idField()->text(), kFileClient.id);
    EXPECT_EQ(s.sheet->secretField()->text(), kFileClient.secret);
    EXPECT_TRUE(s.sheet->saving());
    EXPECT_FALSE(s.sheet->saveButton()->isOn()) << "a second Save waits for the first";
    EXPECT_EQ(s.host.store->calls, QStringList{u"save"_s});
    EXPECT_EQ(s.closed, 0);

    s.host.store->open();
    QTRY_COMPARE(s.closed, 1);
    EXPECT_EQ(s.host.store->current(), kFileClient);
    EXPECT_EQ(s.host.client, kFileClient);
    EXPECT_EQ(s.host.calls, QStringList{u"reloadRemotes"_s});
    EXPECT_FALSE(s.sheet->saving());
    EXPECT_EQ(line(*s.sheet), std::nullopt);
}

TEST(ClientSetupSheet, ATypedPairThatFailsItsChecksSaysWhyAndAnyEditClearsIt)
{
    const QString id = u"123-abc"_s + GoogleClient::idSuffix();
    struct Row {
        const char* what;
        QString id;
        QString secret;
        QString sentence;
        QString idAfter;
        QString secretAfter;
    };
    const Row rows[] = {
        {"a web client's file pasted",
         uR"({"web":{"client_id":"1-w.apps.googleusercontent.com","client_secret":"s"}})"_s, u"kept?"_s,
         u"This is a web client. Make a Desktop app client instead."_s, QString(), QString()},
        {"an ID without its secret", id, QString(), u"The client secret is missing."_s, id, QString()},
        {"an ID without Google's ending", u"123-abc.example.com"_s, u"s"_s,
         u"A client ID ends with .apps.googleusercontent.com."_s, u"123-abc.example.com"_s, u"s"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        OpenSheet s;
        paste(s.sheet->idField(), row.id);
        if (!row.secret.isEmpty())
            QTest::keyClicks(entry(s.sheet->secretField()), row.secret);
        s.sheet->saveButton()->click();
        EXPECT_EQ(line(*s.sheet), row.sentence);
        EXPECT_EQ(s.sheet->idField()->text(), row.idAfter);
        EXPECT_EQ(s.sheet->secretField()->text(), row.secretAfter);
        EXPECT_TRUE(s.host.store->calls.isEmpty());
        EXPECT_EQ(s.host.client, std::nullopt);
        EXPECT_EQ(s.closed, 0);
        // One character typed in either field takes the sentence away at once.
        QTest::keyClicks(entry(s.sheet->secretField()), u"x"_s);
        EXPECT_EQ(line(*s.sheet), std::nullopt);
    }
}

TEST(ClientSetupSheet, SaveIsOffUntilAnIDIsTyped)
{
    OpenSheet s;
    QTest::keyClicks(entry(s.sheet->idField()), u"   "_s);
    QTest::keyClicks(entry(s.sheet->secretField()), u"secret"_s);
    EXPECT_FALSE(s.sheet->canSave());
    EXPECT_FALSE(s.sheet->saveButton()->isOn());
    EXPECT_EQ(tipOf(*s.sheet->saveButton()), u"Paste the client ID first, or drop the file."_s);
    QTest::keyClick(entry(s.sheet->idField()), Qt::Key_Return);
    QTest::keyClick(entry(s.sheet->secretField()), Qt::Key_Return);
    EXPECT_EQ(line(*s.sheet), std::nullopt);
    EXPECT_TRUE(s.host.store->calls.isEmpty());
    EXPECT_EQ(s.closed, 0);
    EXPECT_FALSE(s.sheet->removeButton()->isVisibleTo(s.sheet)) << "no client is set";
}

// A keyring that will not keep the client leaves the sheet open with its sentence and Save on again.
TEST(ClientSetupSheet, TheKeyringsRefusalsKeepTheSheetOpen)
{
    OpenSheet s;
    s.host.store->refuseSave = true;
    QTest::keyClicks(entry(s.sheet->idField()), ownClient().id);
    QTest::keyClicks(entry(s.sheet->secretField()), ownClient().secret);
    s.sheet->saveButton()->click();
    QTRY_VERIFY(s.sheet->notKept());
    EXPECT_EQ(line(*s.sheet), u"The keyring did not keep it. Try again."_s);
    EXPECT_FALSE(s.sheet->saving());
    EXPECT_TRUE(s.sheet->saveButton()->isOn());
    EXPECT_EQ(s.host.client, std::nullopt);
    EXPECT_TRUE(s.host.calls.isEmpty()) << "the remotes are not read again";
    EXPECT_EQ(s.closed, 0);
    QTest::keyClicks(entry(s.sheet->idField()), u" "_s);
    EXPECT_EQ(line(*s.sheet), std::nullopt);
}

TEST(ClientSetupSheet, RemoveAsksFirstAndForgetsTheClient)
{
    OpenSheet s(ownClient());
    CapsButton* remove = s.sheet->removeButton();
    EXPECT_TRUE(remove->isVisibleTo(s.sheet));
    EXPECT_FALSE(s.sheet->confirmButton()->isVisibleTo(s.sheet));
    remove->click();
    EXPECT_FALSE(remove->isVisibleTo(s.sheet));
    EXPECT_TRUE(s.sheet->confirmButton()->isVisibleTo(s.sheet));
    EXPECT_TRUE(s.sheet->confirmButton()->look().emphasis);
    EXPECT_TRUE(s.sheet->keepButton()->isVisibleTo(s.sheet));
    const FerrowTest::Picture asking = FerrowTest::picture(*s.sheet, u"confirming"_s);
    EXPECT_EQ(FerrowTest::faults(asking, *s.sheet), QStringList());

    s.sheet->keepButton()->click();
    EXPECT_TRUE(remove->isVisibleTo(s.sheet));
    EXPECT_TRUE(s.host.store->calls.isEmpty()) << "Keep touches no store";

    s.host.store->refuseRemove = true;
    remove->click();
    s.sheet->confirmButton()->click();
    QTRY_VERIFY(s.sheet->notRemoved());
    EXPECT_EQ(line(*s.sheet), u"The keyring did not let it go. Try again."_s);
    EXPECT_EQ(s.host.client, ownClient());
    EXPECT_EQ(s.closed, 0);

    s.host.store->refuseRemove = false;
    remove->click();
    EXPECT_EQ(line(*s.sheet), u"The keyring did not let it go. Try again."_s) << "only the removal clears it";
    s.sheet->confirmButton()->click();
    EXPECT_EQ(line(*s.sheet), std::nullopt);
    QTRY_COMPARE(s.closed, 1);
    EXPECT_EQ(s.host.store->current(), std::nullopt);
    EXPECT_EQ(s.host.client, std::nullopt);
    EXPECT_EQ(s.host.calls, QStringList{u"reloadRemotes"_s});
}

// A dropped or chosen file is read off the main thread; only the first of a drop is taken, and what is
// no client file says so without blocking.
TEST(ClientSetupSheet, DropsAndChooseTakeTheFirstFile)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(u"client_secret.json"_s);
    write(good, desktopFile());
    const QString other = dir.filePath(u"other.json"_s);
    write(other, desktopFile(ownClient()));
    const QString big = dir.filePath(u"big.json"_s);
    write(big, QByteArray(70'000, ' '));
    const QString fifo = dir.filePath(u"pipe.json"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString notAFile = u"This is not the file Google gives for a client ID."_s;

    for (const QUrl& refused : {QUrl(u"https://console.cloud.google.com/auth/clients"_s),
                                QUrl::fromLocalFile(big), QUrl::fromLocalFile(fifo)}) {
        SCOPED_TRACE(refused.toString().toStdString());
        OpenSheet s;
        QTest::keyClicks(entry(s.sheet->idField()), u"typed"_s);
        EXPECT_TRUE(s.sheet->dropWell()->dropped({refused}));
        QTRY_COMPARE(line(*s.sheet), notAFile);
        EXPECT_EQ(s.sheet->idText(), u"typed"_s) << "a file never changes the fields";
        EXPECT_TRUE(s.host.store->calls.isEmpty());
    }

    OpenSheet s;
    EXPECT_FALSE(s.sheet->dropWell()->dropped({}));
    // A real drag: the ring shows while it is over the well, then the first file is kept.
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(good), QUrl::fromLocalFile(other)});
    ClientDropWell* well = s.sheet->dropWell();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(well, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(well->dropping());
    const FerrowTest::Picture ring = FerrowTest::picture(*s.sheet, u"dropping"_s);
    EXPECT_EQ(ring.colourAt(QPointF(well->geometry().left() + 0.5, well->geometry().center().y())).name(),
              Palette::accent().name());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(well, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(well->dropping());
    QTRY_COMPARE(s.closed, 1);
    EXPECT_EQ(s.host.client, kFileClient);
    delete mime;

    // Choose… asks for one file with the button "Use"; a cancelled dialog changes nothing.
    OpenSheet c(ownClient());
    c.sheet->dropWell()->chooseButton()->click();
    EXPECT_EQ(c.host.calls, QStringList{u"chooseFile(none,Use)"_s});
    EXPECT_TRUE(c.host.store->calls.isEmpty());
    c.host.chosenFile = other;
    c.host.store->refuseSave = true;
    c.sheet->dropWell()->chooseButton()->click();
    QTRY_COMPARE(line(*c.sheet), u"The keyring did not keep it. Try again."_s);
    EXPECT_EQ(c.host.store->calls, QStringList{u"save"_s});
}

// Cancel and Escape close at once; a keep under way still stores the client and reads the remotes.
TEST(ClientSetupSheet, CancelLeavesAKeepUnderWayToFinish)
{
    FerrowTest::SheetEnv w;
    ClientHost host;
    host.store->hold();
    int closed = 0;
    QWidget window;
    QPointer<SheetFrame> frame = ClientSetupSheet::present(
        w.env, host, [&] { ++closed; }, &window);
    auto* sheet = frame->findChild<ClientSetupSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(frame->titleLabel()->text(), u"Set up your client ID"_s);
    sheet->typeID(ownClient().id);
    sheet->typeSecret(ownClient().secret);
    sheet->save();
    QTest::keyClick(frame.data(), Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
    delete frame;

    host.store->open();
    QTRY_COMPARE(host.client, ownClient());
    EXPECT_EQ(host.store->current(), ownClient());
    EXPECT_EQ(host.calls, QStringList{u"reloadRemotes"_s});
    EXPECT_EQ(closed, 1) << "the sheet that went is not closed again";
}

TEST(ClientSetupSheet, PicturesOfEachState)
{
    {
        OpenSheet s;
        const FerrowTest::Picture empty = FerrowTest::picture(*s.sheet, u"empty"_s);
        EXPECT_EQ(FerrowTest::faults(empty, *s.sheet), QStringList());
        s.sheet->typeID(u"123-abc.example.com"_s);
        s.sheet->typeSecret(u"s"_s);
        s.sheet->save();
        const FerrowTest::Picture wrong = FerrowTest::picture(*s.sheet, u"wrong-id"_s);
        EXPECT_EQ(FerrowTest::faults(wrong, *s.sheet), QStringList());
    }
    // The sample with a problem and a refused keep shows the problem.
    FerrowTest::SheetEnv still(true);
    ClientHost host;
    QWidget window;
    SheetFrame* frame = ClientSetupSheet::present(
        still.env, host, [] {}, &window);
    auto* sheet = frame->findChild<ClientSetupSheet*>();
    sheet->showSample(u"123-abcd.apps.googleusercontent.com"_s, GoogleClientProblem::noSecret, true);
    EXPECT_EQ(line(*sheet), u"The client secret is missing."_s);
    const FerrowTest::Picture sample = FerrowTest::picture(*frame, u"sample"_s);
    EXPECT_EQ(FerrowTest::faults(sample, *frame), QStringList());
    EXPECT_EQ(sample.cutTexts(), QStringList());
    delete frame;
}
