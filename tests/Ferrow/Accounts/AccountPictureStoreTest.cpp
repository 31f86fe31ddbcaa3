/*
 * Checks how the account picture store fetches, keeps, replaces and drops pictures, using a
 * picture host on loopback, a temporary folder and a clock that the test sets. The cases pass
 * lists of accounts to sync() and then compare the images, the index, the revision, the files on
 * disk and the paths the host was asked for. A second store built over the same folder plays the
 * next launch, and a store without a fetcher plays an offline run. The clock is read through the
 * fixture, so a change to `now` reaches stores that already exist, while the folder is copied when
 * the parts are built.
 */
#include "Ferrow/Accounts/AccountPictureStore.h"
#include "RcloneKit/Accounts/AccountPictureRules.h"
#include "support/JournalCapture.h"
#include "support/LoopbackHttp.h"
#include "support/RunTask.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Ferrow::AccountPictureStore;
using FerrowTest::HttpRequest;
using FerrowTest::HttpResponder;
using FerrowTest::LoopbackHttp;
using FerrowTest::runTask;

namespace {

// One flat colour in a lossless format, so the middle pixel can be compared exactly after the
// store has decoded the picture and written its own thumbnail.
QByteArray png(QColor colour, int side = 64)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A missing image gives an invalid QColor, which equals no real colour, so a comparison fails
// instead of reading through a null pointer.
QColor colourOf(const std::shared_ptr<const QImage>& image)
{
    return image ? image->pixelColor(image->width() / 2, image->height() / 2) : QColor();
}

// A path that cannot be read gives 0, which none of the expected modes equals.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // The mask takes off the file type and keeps the permission, set-id and sticky bits: a
    // folder's 040700 becomes 0700.
    return info.st_mode & 07777;
}

// The account services' picture host on loopback: each path answers its picture (a missing one 404),
// and while `hold` is on every request waits until `release`.
class PictureHost {
public:
    PictureHost()
    {
        // The handler holds `this` and reads `hold` on every request, so the host must stay at one
        // address while it serves.
        http.setHandler([this](const HttpRequest& request, HttpResponder& out) {
            if (hold) {
                // Only the responder's address is kept. The request stays open until release()
                // answers it, which counts on the responder outliving this call.
                held.append({request.path(), &out});
                return;
            }
            answer(request.path(), out);
        });
    }
    QString address(const char* path) const { return http.baseUrl().toString() + QString::fromLatin1(path); }
    void release()
    {
        // Cleared before the answers go out, so a request that an answer sets off is answered
        // directly and not held again. The exchange empties `held` first, so the loop walks a list
        // that nothing else can change.
        hold = false;
        for (auto& [path, out] : std::exchange(held, {}))
            answer(path, *out);
    }
    // Requests that got a 404 are in the list too, so the difference in its size before and after
    // a sync counts attempts, not successes.
    QList<QByteArray> paths() const
    {
        QList<QByteArray> out;
        for (const HttpRequest& request : http.requests())
            out.append(request.path());
        return out;
    }

    LoopbackHttp http;
    QHash<QByteArray, QByteArray> pictures;
    bool hold = false;
    QList<std::pair<QByteArray, HttpResponder*>> held;

private:
    // A path without a picture is how the tests make a download fail.
    void answer(const QByteArray& path, HttpResponder& out)
    {
        if (pictures.contains(path))
            out.reply(200, pictures.value(path), {{"Content-Type", "image/png"}});
        else
            out.reply(404, "gone", {{"Content-Type", "text/plain"}});
    }
};

// An empty `picture` means an account without an address. The date is the real time, not the
// fixture's `now`, and no test here checks it.
DetectedAccount account(const QString& email, std::optional<QString> picture)
{
    return DetectedAccount{email, std::nullopt, std::move(picture), QDateTime::currentDateTimeUtc(), {}};
}

// Makes the end of a sync visible without waiting for it: `done` turns true only once sync() has
// finished. The store and the flag are references and must outlive the task; the list is taken by
// value, so the coroutine keeps its own.
QCoro::Task<void> syncThenMark(AccountPictureStore& store, QList<DetectedAccount> accounts, bool& done)
{
    co_await store.sync(std::move(accounts));
    done = true;
}

// Stores are locals of the test bodies and are gone before these members, so the clock they read
// through `this` stays valid for them.
class AccountPictureStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.pictures.insert("/red", png(Qt::red));
        host.pictures.insert("/green", png(Qt::green));
        host.pictures.insert("/blue", png(Qt::blue));
        // Nothing here creates this folder or its two parents, so a store that saves a picture has
        // to make them itself.
        folder = dir.filePath(u"cache/Ferrow/Pictures"_s);
    }

    // No path means a store without a folder. The address rule lets through loopback only, so a
    // public https address is refused without a request. Tests that want an offline store take
    // these parts and set the fetcher to null.
    AccountPictureStore::Parts parts(std::optional<QString> where)
    {
        return {std::move(where),
                std::make_shared<NetworkPictureFetcher>(AllowedHosts::loopbackForTests(),
                                                        NetworkPictureFetcher::defaultLimits()),
                [this] { return now; },
                [](const QString& address) { return AllowedHosts::loopbackForTests().allows(address); }};
    }
    // Each call reads the folder as it stands at that moment, as a launch would.
    std::unique_ptr<AccountPictureStore> store()
    {
        return std::make_unique<AccountPictureStore>(parts(folder));
    }
    // The word "missing" keeps an index that cannot be opened apart from one that is there but
    // empty.
    QByteArray indexFile() const
    {
        QFile file(QDir(folder).filePath(u"index.json"_s));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
    }
    QString pictureFile(const QString& email) const
    {
        return QDir(folder).filePath(AccountPictureRules::key(email) + u".png"_s);
    }

    QTemporaryDir dir;
    QString folder;
    PictureHost host;
    // The quarter of a second is there to show in the index: this time is written as
    // 1797730215.25.
    QDateTime now{QDate(2026, 12, 20), QTime(1, 30, 15, 250), QTimeZone::utc()};
};

} // namespace

TEST_F(AccountPictureStoreTest, KeepsEachPictureInAPrivateFolderWithASortedCompactIndex)
{
    auto pictures = store();
    const QString ann = u"ann@example.com"_s, bob = u"bob@example.com"_s;
    runTask(pictures->sync({account(ann, host.address("/red")), account(bob, host.address("/blue"))}));

    EXPECT_EQ(colourOf(pictures->image(ann)), QColor(Qt::red));
    // Spaces around the address and the case of its letters make no difference to the lookup.
    EXPECT_EQ(colourOf(pictures->image(u"  ANN@example.com "_s)), QColor(Qt::red));
    EXPECT_EQ(colourOf(pictures->image(bob)), QColor(Qt::blue));
    // Two pictures stored in one run raise the revision by two, from 0.
    EXPECT_EQ(pictures->revision(), 2);

    // The order of the keys need not be the order of the addresses, so the expected text is put
    // together after sorting, whichever of the two comes first.
    QStringList keys{AccountPictureRules::key(ann), AccountPictureRules::key(bob)};
    keys.sort();
    // Builds one entry as raw text, because the index is compared byte for byte: a space, another
    // order of fields or another number format would fail.
    const auto member = [&](const QString& key, const char* path) {
        const QString mark = AccountPictureRules::mark(host.address(path));
        return u"\"%1\":{\"fetchedAt\":1797730215.25,\"mark\":\"%2\"}"_s.arg(key, mark);
    };
    const QString first =
        keys[0] == AccountPictureRules::key(ann) ? member(keys[0], "/red") : member(keys[0], "/blue");
    const QString second =
        keys[1] == AccountPictureRules::key(ann) ? member(keys[1], "/red") : member(keys[1], "/blue");
    EXPECT_EQ(QString::fromUtf8(indexFile()), u"{"_s + first + u","_s + second + u"}"_s);

    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(pictureFile(ann)), 0600u);
    EXPECT_EQ(modeOf(QDir(folder).filePath(u"index.json"_s)), 0600u);
    // The file holds the thumbnail that was shown, and a new launch reads it back as it was.
    const AccountPictureStore again(parts(folder));
    EXPECT_EQ(again.index(), pictures->index());
    EXPECT_EQ(colourOf(again.image(bob)), QColor(Qt::blue));
    // Reading pictures back from the disk is no change, so a new store begins at 0 again.
    EXPECT_EQ(again.revision(), 0);

    // Whole seconds are written without a fraction.
    now = QDateTime(QDate(2026, 12, 20), QTime(2, 0), QTimeZone::utc());
    // Less than half an hour has passed, so it is the new address and not the picture's age that
    // causes this download. Bob is no longer in the list, so his entry and his file must go.
    runTask(pictures->sync({account(ann, host.address("/green"))}));
    EXPECT_EQ(QString::fromUtf8(indexFile()),
              u"{\"%1\":{\"fetchedAt\":1797732000,\"mark\":\"%2\"}}"_s.arg(
                  AccountPictureRules::key(ann), AccountPictureRules::mark(host.address("/green"))));
    EXPECT_FALSE(QFile::exists(pictureFile(bob)));
}

TEST_F(AccountPictureStoreTest, DownloadsAgainOnlyWhenTheMarkChangesOrTheWeekIsOver)
{
    auto pictures = store();
    const QString ann = u"ann@example.com"_s;
    runTask(pictures->sync({account(ann, host.address("/red"))}));
    ASSERT_EQ(host.paths().size(), 1);
    // Every row below counts from this moment, not from the row before it.
    const QDateTime stored = now;

    struct Row {
        const char* why;
        qint64 secondsLater;
        bool fetches;
    };
    // A week is 7 × 86400 = 604800 seconds, and the limit itself already counts as over. The row
    // that fetches must stay last: it renews the stored time, and a later row would then be
    // measured from that. A negative age, from a clock set back, counts as recent.
    const Row rows[] = {
        {"a minute later", 60, false},
        {"a second short of a week", 604799, false},
        {"a clock set back", -86400, false},
        {"exactly a week", 604800, true},
    };
    for (const Row& row : rows) {
        now = stored.addSecs(row.secondsLater);
        const qsizetype before = host.paths().size();
        runTask(pictures->sync({account(ann, host.address("/red"))}));
        EXPECT_EQ(host.paths().size() - before, row.fetches ? 1 : 0) << row.why;
    }

    // A new address is fetched at once, however recent the picture.
    now = now.addSecs(1);
    // The last row downloaded one second ago, so age plays no part here.
    runTask(pictures->sync({account(ann, host.address("/green"))}));
    EXPECT_EQ(host.paths().last(), QByteArray("/green"));
    EXPECT_EQ(colourOf(pictures->image(ann)), QColor(Qt::green));

    // A download that fails, or gives something that is no picture, keeps the old one and its entry.
    host.pictures.insert("/junk", "not a picture at all");
    // A copy from before the failures. That it still matches afterwards shows that neither the
    // time nor the mark of a failed address is taken over.
    const AccountPictureStore::Entry entry = pictures->index().value(AccountPictureRules::key(ann));
    // The first path has no picture and gets a 404; the second answers 200 as image/png with bytes
    // that do not decode.
    for (const char* path : {"/gone", "/junk"}) {
        runTask(pictures->sync({account(ann, host.address(path))}));
        EXPECT_EQ(host.paths().last(), QByteArray(path));
        EXPECT_EQ(colourOf(pictures->image(ann)), QColor(Qt::green)) << path;
        EXPECT_EQ(pictures->index().value(AccountPictureRules::key(ann)), entry) << path;
    }

    // No address any more, or one the rules refuse: nothing is asked and the picture stays.
    const qsizetype before = host.paths().size();
    // The account is still listed in all three runs, and that is what keeps its picture: an
    // address that is absent, not on loopback or no URL is not the same as an account that is
    // gone.
    runTask(pictures->sync({account(ann, std::nullopt)}));
    runTask(pictures->sync({account(ann, u"https://lh3.googleusercontent.com/a/pic"_s)}));
    runTask(pictures->sync({account(ann, u"not a url"_s)}));
    EXPECT_EQ(host.paths().size(), before);
    EXPECT_EQ(colourOf(pictures->image(ann)), QColor(Qt::green));
}

TEST_F(AccountPictureStoreTest, OneAccountUnderTwoSpellingsSharesOnePictureAndAGoneAccountLosesIt)
{
    auto pictures = store();
    // The first entry has no address and is passed over, so the second decides and /blue is never
    // asked for.
    runTask(pictures->sync({account(u"Ann@Example.com"_s, std::nullopt),
                            account(u" ann@example.com"_s, host.address("/red")),
                            account(u"ann@example.com"_s, host.address("/blue")),
                            account(u"bob@example.com"_s, host.address("/green"))}));
    // Per key the first account with an address decides; keys are fetched in key order.
    QList<QByteArray> asked = host.paths();
    // Sorted because the order of the requests follows the keys, which cannot be told from the
    // addresses.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (QList<QByteArray>{"/green", "/red"}));
    EXPECT_EQ(colourOf(pictures->image(u"ann@example.com"_s)), QColor(Qt::red));
    ASSERT_TRUE(QFile::exists(pictureFile(u"bob@example.com"_s)));

    // Set up after the first sync, so it counts only the signals of the run that empties the list.
    QSignalSpy changed(pictures.get(), &AccountPictureStore::changed);
    const int revision = pictures->revision();
    runTask(pictures->sync({}));
    // Two pictures go, but dropping them is one step and one signal, unlike storing, which counts
    // per picture.
    EXPECT_EQ(pictures->revision(), revision + 1);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_FALSE(pictures->image(u"ann@example.com"_s));
    EXPECT_FALSE(QFile::exists(pictureFile(u"bob@example.com"_s)));
    EXPECT_FALSE(QFile::exists(pictureFile(u"ann@example.com"_s)));
    // An empty index is written out as an empty object; the file is not removed.
    EXPECT_EQ(indexFile(), QByteArray("{}"));

    // A seeded picture has no entry: it is fetched once its account has an address, and dropped with it.
    QImage sample(8, 8, QImage::Format_RGB32);
    sample.fill(Qt::white);
    pictures->seed(sample, u"cid@example.com"_s);
    ASSERT_TRUE(pictures->image(u"cid@example.com"_s));
    runTask(pictures->sync({account(u"cid@example.com"_s, host.address("/blue"))}));
    EXPECT_EQ(colourOf(pictures->image(u"cid@example.com"_s)), QColor(Qt::blue));
    runTask(pictures->sync({}));
    EXPECT_FALSE(pictures->image(u"cid@example.com"_s));
}

TEST_F(AccountPictureStoreTest, OfThreeQuickSyncsTheLastListRunsAfterTheFirst)
{
    auto pictures = store();
    // Must be on before the first sync starts, or its request would be answered at once and
    // nothing would overlap.
    host.hold = true;
    bool firstDone = false;
    QCoro::Task<void> first =
        syncThenMark(*pictures, {account(u"ann@example.com"_s, host.address("/red"))}, firstDone);
    // Turns the event loop until the request for /red has arrived; from then on the first sync is
    // stuck in its download.
    QTRY_COMPARE(host.held.size(), 1);
    EXPECT_TRUE(pictures->isSyncing());

    // The second and third return at once; the second's list is never run.
    bool secondDone = false, thirdDone = false;
    QCoro::Task<void> second =
        syncThenMark(*pictures, {account(u"bob@example.com"_s, host.address("/blue"))}, secondDone);
    QCoro::Task<void> third =
        syncThenMark(*pictures, {account(u"cid@example.com"_s, host.address("/green"))}, thirdDone);
    // The event loop has not run since the two calls, so both must have finished within the call
    // itself.
    EXPECT_TRUE(secondDone);
    EXPECT_TRUE(thirdDone);
    EXPECT_FALSE(firstDone);

    // Answers /red. The request for /green comes after `hold` is off and is answered directly.
    host.release();
    // The first call also works through the waiting list before it ends, so one flag is enough to
    // wait for both. Ann's picture is fetched and then dropped again, because the last list names
    // only Cid.
    QTRY_VERIFY(firstDone);
    EXPECT_EQ(host.paths(), (QList<QByteArray>{"/red", "/green"}));
    EXPECT_FALSE(pictures->image(u"ann@example.com"_s));
    EXPECT_FALSE(pictures->image(u"bob@example.com"_s));
    EXPECT_EQ(colourOf(pictures->image(u"cid@example.com"_s)), QColor(Qt::green));
    EXPECT_FALSE(pictures->isSyncing());
}

TEST_F(AccountPictureStoreTest, LoadsOnlyWhatTheIndexAndItsFilesAgreeOnAndClearsTheRest)
{
    const QString ann = u"ann@example.com"_s, bob = u"bob@example.com"_s;
    {
        auto pictures = store();
        runTask(pictures->sync({account(ann, host.address("/red")), account(bob, host.address("/blue"))}));
    }
    // The name has the form of a picture file, 24 hex digits and .png, but no entry lists it;
    // notes.png does not have that form.
    const QString stray = QDir(folder).filePath(u"0123456789abcdef01234567.png"_s);
    const QString other = QDir(folder).filePath(u"notes.png"_s);
    for (const QString& path : {stray, other}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png(Qt::yellow));
    }
    ASSERT_TRUE(QFile::remove(pictureFile(bob)));

    {
        // Bob's file is missing: his entry is left out, gone from the index after the next run.
        AccountPictureStore pictures(parts(folder));
        EXPECT_EQ(colourOf(pictures.image(ann)), QColor(Qt::red));
        EXPECT_FALSE(pictures.image(bob));
        EXPECT_TRUE(QFile::exists(stray)) << "a picture the index does not list stays on the disk";
        EXPECT_TRUE(QFile::exists(other));
        AccountPictureStore::Parts offline = parts(folder);
        // Without a fetcher Bob's picture cannot be downloaded again, so his entry has to go
        // although he is still in the list.
        offline.fetcher = nullptr;
        AccountPictureStore quiet(offline);
        runTask(quiet.sync({account(ann, host.address("/red")), account(bob, host.address("/blue"))}));
        EXPECT_EQ(quiet.index().keys(), QList<QString>{AccountPictureRules::key(ann)});
        EXPECT_FALSE(indexFile().contains(AccountPictureRules::key(bob).toUtf8()));
    }

    // An index with one entry short of a field reads as nothing at all; so does one that is no JSON.
    // Such an index is set aside, never over an earlier one, and says nothing of which pictures may go.
    const QString key = AccountPictureRules::key(ann);
    {
        // Written anew, so that the checks below find it whatever the run above did with it.
        QFile file(stray);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png(Qt::yellow));
    }
    // In turn: an entry without fetchedAt, JSON that is cut off, and a fetchedAt that is text
    // instead of a number.
    for (const QByteArray& broken :
         {u"{\"%1\":{\"mark\":\"0011223344556677\"}}"_s.arg(key).toUtf8(), QByteArray("{\"a\":"),
          u"{\"%1\":{\"fetchedAt\":\"today\",\"mark\":\"0011223344556677\"}}"_s.arg(key).toUtf8()}) {
        QFile file(QDir(folder).filePath(u"index.json"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(broken);
        // Closing writes out the buffered bytes; a store built before that could read an
        // incomplete file.
        file.close();
        QFile picture(pictureFile(ann));
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write(png(Qt::red));
        picture.close();
        // Counted anew each round, since the files set aside in earlier rounds stay. The count
        // must grow by one each time, which fails if a new one replaces an old one.
        const qsizetype asideBefore = QDir(folder).entryList({u"index.unreadable-*.json"_s}).size();
        // No sync follows, so setting the index aside is the work of the constructor alone.
        const AccountPictureStore pictures(parts(folder));
        EXPECT_TRUE(pictures.index().isEmpty()) << broken.constData();
        EXPECT_FALSE(pictures.image(ann)) << broken.constData();
        EXPECT_TRUE(QFile::exists(pictureFile(ann))) << broken.constData();
        EXPECT_TRUE(QFile::exists(stray)) << broken.constData();
        EXPECT_FALSE(QFile::exists(QDir(folder).filePath(u"index.json"_s))) << broken.constData();
        EXPECT_EQ(QDir(folder).entryList({u"index.unreadable-*.json"_s}).size(), asideBefore + 1);
    }
}

// Whatever became of the index (cut short, no JSON, empty, or one key a character off while still
// JSON), neither the launch that reads it nor the next one, after an offline run wrote the index
// again, deletes a picture file; a whole index still lets a run delete a gone account's picture.
TEST_F(AccountPictureStoreTest, ADamagedIndexNeverCostsAPictureFile)
{
    const QString ann = u"ann@example.com"_s, bob = u"bob@example.com"_s;
    const QList<DetectedAccount> both{account(ann, host.address("/red")),
                                      account(bob, host.address("/blue"))};
    runTask(store()->sync(both));
    const QByteArray whole = indexFile();
    QByteArray oneKeyOff = whole;
    const QByteArray annKey = AccountPictureRules::key(ann).toUtf8();
    ASSERT_TRUE(oneKeyOff.contains(annKey));
    // Swaps the last character for a different one: a key ending in 7 then ends in a, one ending
    // in a ends in b. The JSON stays valid, but the entry names a picture that does not exist and
    // Ann's file is listed nowhere.
    oneKeyOff.replace(annKey, annKey.chopped(1) + (annKey.endsWith('a') ? "b" : "a"));
    const auto writeIndex = [&](const QByteArray& bytes) {
        QFile file(QDir(folder).filePath(u"index.json"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    AccountPictureStore::Parts offline = parts(folder);
    // A download could put a deleted file back and hide the loss, so these stores have no fetcher.
    offline.fetcher = nullptr;
    for (const QByteArray& damaged :
         {whole.left(whole.size() / 2), whole.chopped(1), QByteArray("index"), QByteArray(), oneKeyOff}) {
        SCOPED_TRACE(damaged.constData());
        writeIndex(damaged);
        // The first launch meets the damaged index, the second whatever the first one left in its
        // place.
        for (int launch = 1; launch <= 2; ++launch) {
            AccountPictureStore pictures(offline);
            runTask(pictures.sync(both));
            EXPECT_TRUE(QFile::exists(pictureFile(ann))) << "launch " << launch;
            EXPECT_TRUE(QFile::exists(pictureFile(bob))) << "launch " << launch;
        }
    }
    // The counterpart: with a whole index and Bob missing from the list, his file is deleted, so
    // the checks above do not pass merely because nothing is ever deleted.
    writeIndex(whole);
    AccountPictureStore pictures(offline);
    runTask(pictures.sync({account(ann, host.address("/red"))}));
    EXPECT_TRUE(QFile::exists(pictureFile(ann)));
    EXPECT_FALSE(QFile::exists(pictureFile(bob)));
}

// A launch sweeps what a killed save left beside every picture, also one the index does not name yet
// (the save of a picture comes before the index's), and beside the index; an index set aside for
// damage says so in the journal, naming no file.
TEST_F(AccountPictureStoreTest, ALaunchSweepsEveryKilledSaveAndTellsOfADamagedIndex)
{
    FerrowTest::JournalCapture journal;
    RcloneKit::Journal::beginRun(u"abcd1234"_s);
    const QString ann = u"ann@example.com"_s;
    runTask(store()->sync({account(ann, host.address("/red"))}));
    // Leftovers of a listed picture, of a picture no entry names, and of the index.
    const QStringList leftovers{pictureFile(ann) + u".Ab12Cd"_s,
                                QDir(folder).filePath(u"0123456789abcdef01234567.png.Qw12Er"_s),
                                QDir(folder).filePath(u"index.json.Zx98Cv"_s)};
    const QString kept = QDir(folder).filePath(u"notes.png.Ab12Cd"_s);
    // Torn writes of an earlier version's form, long enough ago that no save is still writing them.
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (const QString& path : leftovers + QStringList{kept}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write("torn");
        // Flushed before the time is set, because bytes written out later, on closing, would make
        // the file look new again.
        ASSERT_TRUE(file.flush() && file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    {
        const AccountPictureStore pictures(parts(folder));
        EXPECT_EQ(colourOf(pictures.image(ann)), QColor(Qt::red));
    }
    for (const QString& path : leftovers)
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    EXPECT_TRUE(QFile::exists(kept)) << "no picture's temporary";
    // Sweeping leftovers beside a whole index is no damage and must not be told as such.
    EXPECT_TRUE(journal.named(u"account.pictures_unreadable"_s).isEmpty());

    {
        QFile file(QDir(folder).filePath(u"index.json"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{\"a\":");
    }
    const AccountPictureStore pictures(parts(folder));
    const QList<RcloneKit::JournalEvent> told = journal.named(u"account.pictures_unreadable"_s);
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(told.first(), u"moved"_s).toBool(), true);
    EXPECT_EQ(QDir(folder).entryList({u"index.unreadable-*.json"_s}).size(), 1);
}

TEST_F(AccountPictureStoreTest, AFolderThatCannotBeWrittenStillShowsTheNewPictures)
{
    // A file where the folder's parent should be: no folder, no file can be made there, even by root.
    QFile blocker(dir.filePath(u"blocked"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Changed before store() is called, since the store gets its copy of the path there.
    folder = dir.filePath(u"blocked/Pictures"_s);
    auto pictures = store();
    runTask(pictures->sync({account(u"ann@example.com"_s, host.address("/red"))}));
    // The picture and its entry are kept in memory even though neither could be saved.
    EXPECT_EQ(colourOf(pictures->image(u"ann@example.com"_s)), QColor(Qt::red));
    EXPECT_EQ(pictures->index().size(), 1);
    EXPECT_FALSE(QFile::exists(folder));

    // With no folder at all nothing is read or written, and nothing is fetched without a fetcher.
    AccountPictureStore memory(parts(std::nullopt));
    runTask(memory.sync({account(u"ann@example.com"_s, host.address("/blue"))}));
    EXPECT_EQ(colourOf(memory.image(u"ann@example.com"_s)), QColor(Qt::blue));
    AccountPictureStore::Parts none = parts(std::nullopt);
    none.fetcher = nullptr;
    AccountPictureStore idle(none);
    const qsizetype asked = host.paths().size();
    runTask(idle.sync({account(u"ann@example.com"_s, host.address("/green"))}));
    EXPECT_EQ(host.paths().size(), asked);
    EXPECT_FALSE(idle.image(u"ann@example.com"_s));
}

TEST(AccountPictureStoreFiles, KnowsItsPictureFilesByName)
{
    struct Row {
        const char* name;
        bool picture;
    };
    // Exactly 24 hex digits in either case, then .png in small letters: 23 or 25 digits, a g among
    // them or .PNG are refused.
    const Row rows[] = {
        {"0123456789abcdef01234567.png", true},
        {"0123456789ABCDEF01234567.png", true},
        {"0123456789abcdef0123456.png", false},
        {"0123456789abcdef012345678.png", false},
        {"0123456789abcdef0123456g.png", false},
        {"0123456789abcdef01234567.PNG", false},
        {"index.json", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(AccountPictureStore::keyOfFile(QString::fromLatin1(row.name)).has_value(), row.picture)
            << row.name;
}
