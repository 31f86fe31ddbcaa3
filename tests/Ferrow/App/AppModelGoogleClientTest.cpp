// The own Google client in the root model: read from its store before the first load of the remotes,
// handed to that load so the Drive remotes that use it read as the user's own, and a keyring that
// cannot answer told apart from one without a client.
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::runTask;

namespace {

const GoogleClient kOwn{u"own-1234"_s + GoogleClient::idSuffix(), u"own-secret"_s};

class OwnClient : public FerrowTest::RcloneRuns {
protected:
    void SetUp() override
    {
        RcloneRuns::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        config.addRemote(u"mine"_s, u"drive"_s, {{u"client_id"_s, kOwn.id}, {u"client_secret"_s, u"x"_s}});
        config.addRemote(u"theirs"_s, u"drive"_s, {{u"client_id"_s, u"other"_s + GoogleClient::idSuffix()}});
        config.addRemote(u"plain"_s, u"drive"_s);
    }
    std::unique_ptr<AppModel> model(std::shared_ptr<GoogleClientStore> clients)
    {
        AppModel::Options options;
        options.home = config.folder();
        options.candidates = QStringList{program()};
        options.googleClients = std::move(clients);
        return std::make_unique<AppModel>(std::make_unique<AppSettings>(std::make_shared<MemoryStore>(
                                              QVariantHash{{u"configPath"_s, config.configPath()}})),
                                          std::nullopt, options);
    }
    static QStringList kinds(const AppModel& app)
    {
        QStringList out;
        for (const QString& name : {u"mine"_s, u"theirs"_s, u"plain"_s})
            out << word(app.driveClients().value(name, DriveClient::noSignIn));
        return out;
    }
};

TEST_P(OwnClient, DriveRemotesReadTheirClientAgainstTheKeptOne)
{
    auto app = model(std::make_shared<MemoryGoogleClientStore>(kOwn));
    runTask(app->start());
    EXPECT_EQ(app->googleClient(), kOwn);
    EXPECT_FALSE(app->googleClientUnavailable());
    EXPECT_EQ(kinds(*app), (QStringList{u"yours"_s, u"another"_s, u"shared"_s}));

    runTask(app->setGoogleClient(std::nullopt));
    EXPECT_EQ(app->googleClient(), std::nullopt);
    EXPECT_EQ(kinds(*app), (QStringList{u"another"_s, u"another"_s, u"shared"_s}));
    runTask(app->setGoogleClient(kOwn));
    EXPECT_EQ(kinds(*app), (QStringList{u"yours"_s, u"another"_s, u"shared"_s}));
}

// A locked keyring is neither "no client" nor a reason to forget the one known; Try again reads it.
TEST_P(OwnClient, ALockedKeyringIsUnavailableUntilTriedAgain)
{
    auto secrets = std::make_shared<MemorySecretStore>();
    ASSERT_TRUE(runTask(secrets->store(u"halvane.ferrow.google-client"_s, u"client"_s, kOwn.toStored())));
    secrets->setHealth(MemorySecretStore::Health::unavailable);
    auto app = model(std::make_shared<KeyringGoogleClientStore>(secrets, u"client"_s));
    runTask(app->start());
    EXPECT_TRUE(app->googleClientUnavailable());
    EXPECT_EQ(app->googleClient(), std::nullopt);
    EXPECT_EQ(kinds(*app), (QStringList{u"another"_s, u"another"_s, u"shared"_s}));

    secrets->setHealth(MemorySecretStore::Health::working);
    runTask(app->loadGoogleClient());
    EXPECT_FALSE(app->googleClientUnavailable());
    EXPECT_EQ(app->googleClient(), kOwn);
    EXPECT_EQ(kinds(*app), (QStringList{u"yours"_s, u"another"_s, u"shared"_s}));

    secrets->setHealth(MemorySecretStore::Health::failing);
    runTask(app->loadGoogleClient());
    EXPECT_TRUE(app->googleClientUnavailable());
    EXPECT_EQ(app->googleClient(), kOwn);
    EXPECT_EQ(kinds(*app), (QStringList{u"yours"_s, u"another"_s, u"shared"_s}));
}

FERROW_ON_BOTH_RCLONES(OwnClient);

} // namespace
