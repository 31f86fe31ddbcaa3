#include "RcloneKit/Updates/ReleaseFetcher.h"

#include "support/Paths.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/TlsStandIn.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Case = UpdateFailure::Case;

namespace {

// rclone's own self-update, pointed at the stand-in: the proxy tunnels its visit to the download site
// there, and the test authority is the only one it trusts.
class SelfUpdateOnRealRclone : public FerrowTest::BothRclones {
protected:
    std::optional<UpdateFailure> fetch(const QString& through)
    {
        const RcloneInstall engine{.url = program(), .version = version()};
        QProcessEnvironment environment = SelfUpdateFetcher::standardEnvironment(engine);
        environment.insert(u"HTTPS_PROXY"_s, through);
        environment.insert(u"https_proxy"_s, through);
        environment.remove(u"NO_PROXY"_s);
        environment.remove(u"no_proxy"_s);
        environment.insert(u"SSL_CERT_FILE"_s, authority.caFile());
        SelfUpdateFetcher fetcher(engine, 120s, environment);
        try {
            FerrowTest::runTask(fetcher.fetch(u"1.68.2"_s, RcloneArch::amd64, dir.path(), {}, {}), 150s);
        } catch (const UpdateFailure& failure) {
            return failure;
        }
        return std::nullopt;
    }

    FerrowTest::TestAuthority authority;
    FerrowTest::TlsStandIn site{authority};
    FerrowTest::ConnectProxy proxy{site.port()};
    QTemporaryDir dir;
};

QByteArray fixture(const QString& name)
{
    QFile file((FerrowTest::fixturesDir() + QStringLiteral("/updates/")) + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_P(SelfUpdateOnRealRclone, ReadsTheSitesFailuresAsTheirCases)
{
    ASSERT_TRUE(authority.isValid());

    // No proxy listening: the site cannot be reached.
    quint16 closed = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closed = probe.serverPort();
    }
    EXPECT_EQ(fetch(u"http://127.0.0.1:%1"_s.arg(closed)), UpdateFailure(Case::offline));

    // The release is not on the site.
    EXPECT_EQ(fetch(proxy.url()), UpdateFailure::notPublishedYet(u"1.68.2"_s));
    ASSERT_FALSE(proxy.connects().isEmpty());
    EXPECT_TRUE(proxy.connects().first().startsWith("CONNECT downloads.rclone.org:443"));

    // A release whose list is signed by another key than rclone's.
    site.answer(u"/v1.68.2/SHA256SUMS"_s, {.body = fixture(u"good.SHA256SUMS"_s)});
    site.answer(u"/v1.68.2/rclone-v1.68.2-linux-amd64.zip"_s, {.body = fixture(u"good.zip"_s)});
    const std::optional<UpdateFailure> refused = fetch(proxy.url());
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, UpdateFailure(Case::signatureRefused)) << refused->plain().toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(u"rclone"_s)));
}

FERROW_ON_BOTH_RCLONES(SelfUpdateOnRealRclone);
