// switch-kill: one launch of the root model that moves the Drive remote "gd" to an own Google client,
// for the kill test to end at each step of the switch. It keeps its settings in the file SETTINGS and
// dies with the test that started it.
//
//   switch-kill RCLONE CONFIG SETTINGS STEP
//
// STEP "recover" is a launch after a kill: it starts (which recovers), prints "started" and exits 0.
// Any other STEP switches "gd", playing the browser for rclone's sign-in page, and kills itself with
// SIGKILL when the switch reaches that step ("recorded", "copied", "signing_in", "signed_in", "aside",
// "renamed"); a step it never reaches lets the run end, and it prints "done" and exits 0. The account
// check after the sign-in answers the address "gd" was last seen as, or another one when STEP is
// "aside" or "renamed", so that the remote is put back.

#include "Ferrow/App/AppModel.h"
#include "Ferrow/GoogleClient/ClientSwitchModel.h"
#include "Ferrow/Settings/QSettingsStore.h"
#include "RcloneKit/GoogleClient/GoogleClientStore.h"

#include <QApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <csignal>
#include <cstdio>
#include <qcoro/qcorotask.h>
#include <sys/prctl.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// The kill test's own client.
const GoogleClient kClient{u"own-1234"_s + GoogleClient::idSuffix(), u"own secret"_s};
const QString kSeenAs = u"ada@example.com"_s;

void say(const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// From the event loop, which may not be running yet.
void quit(int code)
{
    QMetaObject::invokeMethod(
        qApp, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

QCoro::Task<void> run(AppModel& model, QString step, QNetworkAccessManager& browser,
                      std::shared_ptr<ClientSwitchModel>& holder)
{
    co_await model.start();
    if (step == u"recover"_s) {
        say("started");
        quit(0);
        co_return;
    }
    QMap<QString, DetectedAccount> detected = model.settings().detectedAccounts();
    DetectedAccount seen;
    seen.email = kSeenAs;
    seen.checkedAt = QDateTime::currentDateTimeUtc();
    detected.insert(u"gd"_s, seen);
    model.settings().setDetectedAccounts(detected);

    holder = ClientSwitchModel::make(model, kClient);
    ClientSwitchModel* switcher = holder.get();
    const bool putBack = step == u"aside"_s || step == u"renamed"_s;
    switcher->check = [putBack](Remote) -> QCoro::Task<Detection> {
        DetectedAccount account;
        account.email = putBack ? u"bob@example.com"_s : kSeenAs;
        account.checkedAt = QDateTime::currentDateTimeUtc();
        co_return account;
    };
    switcher->reached = [step](const QString& at) {
        if (at == step)
            ::raise(SIGKILL);
    };
    QObject::connect(switcher, &ClientSwitchModel::changed, switcher,
                     [switcher, &browser, last = std::optional<QUrl>()]() mutable {
                         if (switcher->link() && switcher->link() != last) {
                             last = switcher->link();
                             QNetworkRequest request(*last);
                             request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                                  QNetworkRequest::NoLessSafeRedirectPolicy);
                             QNetworkReply* reply = browser.get(request);
                             QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
                         }
                         if (!switcher->isRunning()) {
                             say("done");
                             quit(0);
                         }
                     });
    switcher->start();
    if (!switcher->isRunning()) {
        say("refused");
        quit(3);
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fputs("usage: switch-kill RCLONE CONFIG SETTINGS STEP\n", stderr);
        return 2;
    }
    AppModel::Options options;
    options.home = QDir::tempPath();
    options.candidates = QStringList{args[1]};
    options.googleClients = std::make_shared<MemoryGoogleClientStore>(kClient);
    auto settings = std::make_unique<AppSettings>(std::make_shared<QSettingsStore>(args[3]));
    settings->setConfigPath(args[2]);
    settings->setDetectAccounts(false);
    int code = 0;
    {
        // Before the model, whose end may still let the switch tell of a change.
        QNetworkAccessManager browser;
        AppModel model(std::move(settings), std::nullopt, options);
        std::shared_ptr<ClientSwitchModel> holder;
        QCoro::Task<void> running = run(model, args[4], browser, holder);
        code = app.exec();
    }
    return code;
}
