/*
 * Drives the web control engine from the application's setting and publishes the engine's state as
 * Qt signals. switchChanged() and forget() create the engine through ensureEngine() and then start
 * coroutines that take turns on m_order, so their work reaches the engine one piece at a time. In
 * the other direction, listen() reads the engine's state stream and passes each value to
 * setState(). The every-file mode runs beside this with its own cancellable watch, and the folder
 * methods read and write the list kept in the settings.
 */
#include "Ferrow/WebControl/WebControlModel.h"

#include "Ferrow/Browser/MacDevices.h"
#include "Ferrow/WebControl/AppWebHost.h"
#include "Ferrow/WebControl/WebControlApp.h"
#include "RcloneKit/Listing/LocalListing.h"
#include "RcloneKit/WebControl/WebClip.h"
#include "VeyLogKit/Device.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

using namespace Qt::StringLiterals;

namespace Ferrow {

using namespace RcloneKit;

namespace {

// Longest label of an allowed folder, and how much of the name is kept when a number follows it.
constexpr qsizetype kLabelLimit = 80;
// Leaves room for a space and up to three digits: 76 + 1 + 3 = 80, so numbers through 999 stay
// within kLabelLimit.
constexpr qsizetype kNumberedLimit = 76;
// The every-file mode ends after this long without use, looked at every `kWatchSeconds`.
constexpr qint64 kAllFilesSeconds = 3600;
constexpr double kWatchSeconds = 30;

// A relative path is taken from the process's current directory, so both callers compare absolute
// paths.
QString absoluteStandard(const QString& path)
{
    return LocalListing::standardPath(QDir::isAbsolutePath(path) ? path
                                                                 : QDir::current().absoluteFilePath(path));
}

// Exact text equality under canonical equivalence, letter case counting.
bool same(const QString& a, const QString& b)
{
    // The plain comparison settles most equal texts cheaply. The decomposed forms make "é" as one
    // code point equal to "e" followed by a combining accent.
    return a == b || a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

// One value of an os-release line, its shell quoting taken off.
QString osReleaseValue(const QByteArray& text, QByteArrayView key)
{
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        // The key must be followed directly by "=", so asking for NAME skips a line such as
        // NAME_EXTRA=x. The size test comes first so that the index stays in range.
        if (!line.startsWith(key) || line.size() <= key.size() || line[key.size()] != '=')
            continue;
        QByteArray value = line.mid(key.size() + 1);
        // Quotes come off only as a matching pair; the size test keeps a lone quote from counting
        // as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return QString::fromUtf8(value).trimmed();
    }
    return {};
}

// hostnamed's name for this computer, asked with one bounded call: the system bus may be missing or slow
// to start the service, and the engine is made on the main thread.
std::optional<QString> prettyHostName()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage ask =
        QDBusMessage::createMethodCall(u"org.freedesktop.hostname1"_s, u"/org/freedesktop/hostname1"_s,
                                       u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    ask << u"org.freedesktop.hostname1"_s << u"PrettyHostname"_s;
    // Blocks the calling thread for at most 2000 ms. An error or a timeout comes back as a message
    // of another type, and device() then falls back to the host name.
    const QDBusMessage reply = bus.call(ask, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Properties.Get wraps its answer in a D-Bus variant, so there are two layers to open before
    // the string.
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toString();
}

} // namespace

QString WebControlModel::words(FolderRefusal refusal)
{
    switch (refusal) {
    case FolderRefusal::tooWide:
        return u"That folder is too wide to share"_s;
    case FolderRefusal::alreadyListed:
        return u"That folder is on the list already"_s;
    case FolderRefusal::notAFolder:
        break;
    }
    return u"That is not a folder"_s;
}

WebControlModel::WebControlModel(WebControlApp* app, std::optional<Parts> parts, Clocks clocks,
                                 QObject* parent)
    : QObject(parent), m_app(app), m_parts(std::move(parts)), m_clocks(std::move(clocks)),
      m_allFilesLastUse(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC))
{
    openLink = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

std::unique_ptr<WebControlModel> WebControlModel::sample(WebControlState state, WebControlApp* app,
                                                         Clocks clocks)
{
    // With no parts, ensureEngine() returns null every time, which keeps the sample's state from
    // being replaced by an engine.
    auto model = std::make_unique<WebControlModel>(app, std::nullopt, std::move(clocks));
    model->m_state = std::move(state);
    return model;
}

void WebControlModel::showSample(WebControlState state)
{
    if (!m_engine)
        setState(std::move(state));
}

WebControlModel::~WebControlModel()
{
    if (m_allFilesWatch)
        m_allFilesWatch->cancel();
    // The engine's last turns, while it ends, get the host's answers for a model that is gone.
    if (m_host)
        m_host->setModel(nullptr);
    // The listener ends once the engine's stream is closed; nothing else reads it.
    if (m_engine)
        m_engine->states().close();
    // Drained while the engine still exists, because listen(), run() and runForget() reach it
    // through m_engine.
    m_tasks.drain();
    m_engine.reset();
    m_app = nullptr;
}

void WebControlModel::detach()
{
    m_app = nullptr;
}

bool WebControlModel::isOn() const
{
    return m_app && m_app->settings().webControlOn();
}

void WebControlModel::setState(WebControlState state)
{
    // An equal state emits nothing, so listeners are not woken by repeats from the engine.
    if (m_state == state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

// Makes the engine on the first call and returns the same one afterwards; null means the model has
// no parts. Turning web control off stops the engine but does not destroy it.
WebControlEngine* WebControlModel::ensureEngine()
{
    if (m_engine)
        return m_engine.get();
    if (!m_parts)
        return nullptr;
    // The host is made first because the engine is constructed with a reference to it. It is given
    // this model only after the engine exists.
    m_host = std::make_unique<AppWebHost>();
    // Without a device function this runs device(), which may wait on the system bus for up to two
    // seconds.
    const WebDeviceInfo device = m_parts->device ? m_parts->device() : WebControlModel::device();
    std::shared_ptr<IdentityStore> store =
        m_parts->store ? m_parts->store() : std::make_shared<MemoryIdentityStore>();
    m_engine = std::make_unique<WebControlEngine>(
        m_parts->config, m_parts->transport, std::move(store), *m_host, device, m_parts->timing,
        *m_clocks.continuous, *m_clocks.wall,
        m_parts->jitter ? m_parts->jitter : WebControlEngine::secureJitter());
    m_host->setModel(this);
    // Started after m_engine is set, since listen() takes the state stream from it.
    m_tasks.start(listen());
    return m_engine.get();
}

QCoro::Task<void> WebControlModel::listen()
{
    QPointer<WebControlModel> self(this);
    Channel<WebControlState>& states = m_engine->states();
    while (true) {
        std::optional<WebControlState> next = co_await states.next();
        // An empty value means the stream was closed, as the destructor does; self is tested
        // because the model may have gone during the wait.
        if (!next || !self)
            co_return;
        self->setState(std::move(*next));
    }
}

void WebControlModel::switchChanged()
{
    if (isOn()) {
        if (!ensureEngine())
            return;
        m_tasks.start(run(true));
        return;
    }
    // Runs before the engine test, so the every-file mode goes off even when no engine was ever
    // made.
    setAllFiles(false, m_clocks.wall->now());
    if (!m_engine)
        return;
    m_tasks.start(run(false));
}

QCoro::Task<void> WebControlModel::run(bool start)
{
    QPointer<WebControlModel> self(this);
    const CancelToken token = m_tasks.token();
    // The lock is held until the coroutine returns. Switching off and quickly on again therefore
    // finishes the stop before the start runs.
    AsyncMutex::Lock lock = co_await m_order.lock(token);
    if (!self || !self->m_engine)
        co_return;
    if (start) {
        self->m_engine->start();
        co_return;
    }
    QCoro::Task<void> stopping = self->m_engine->stop();
    co_await std::move(stopping);
}

QCoro::Task<void> WebControlModel::stop()
{
    setAllFiles(false, m_clocks.wall->now());
    if (!m_engine)
        co_return;
    // Awaited here rather than handed to m_tasks, so the caller resumes only once run(false) has
    // returned.
    QCoro::Task<void> stopping = run(false);
    co_await std::move(stopping);
}

void WebControlModel::forget()
{
    setAllFiles(false, m_clocks.wall->now());
    // Makes the engine if there is none, so unlinking also works while web control is off.
    if (!ensureEngine())
        return;
    // isOn() is read at the time of asking. If the switch moves while the unlinking runs,
    // switchChanged() queues its own start or stop behind it, and that later one decides.
    m_tasks.start(runForget(isOn()));
}

QCoro::Task<void> WebControlModel::runForget(bool startAgain)
{
    QPointer<WebControlModel> self(this);
    const CancelToken token = m_tasks.token();
    AsyncMutex::Lock lock = co_await m_order.lock(token);
    if (!self || !self->m_engine)
        co_return;
    QCoro::Task<void> forgetting = self->m_engine->forget();
    co_await std::move(forgetting);
    // Still under the lock, so no queued start or stop can slip between the unlinking and this
    // start.
    if (self && startAgain)
        self->m_engine->start();
}

void WebControlModel::setAllFiles(bool on, const QDateTime& now)
{
    // Every call ends the previous watch first, so at most one is current. Turning the mode on
    // again renews the hour without a second signal.
    if (m_allFilesWatch) {
        m_allFilesWatch->cancel();
        m_allFilesWatch.reset();
    }
    // A request to turn on while web control is off falls through to the off path below.
    if (on && isOn()) {
        m_allFilesLastUse = now;
        const CancelToken watch = m_tasks.token().child();
        m_allFilesWatch = watch;
        m_tasks.start(watchAllFiles(watch));
        if (!m_allFilesOn) {
            m_allFilesOn = true;
            emit allFilesOnChanged();
        }
        return;
    }
    if (m_allFilesOn) {
        m_allFilesOn = false;
        emit allFilesOnChanged();
    }
}

void WebControlModel::noteAllFilesUse()
{
    if (m_allFilesOn)
        m_allFilesLastUse = m_clocks.wall->now();
}

QCoro::Task<void> WebControlModel::watchAllFiles(CancelToken token)
{
    QPointer<WebControlModel> self(this);
    // The clock is the root model's and outlives this model's tasks, which end before it goes.
    ContinuousClock& clock = *m_clocks.continuous;
    while (!token.isCancelled()) {
        QCoro::Task<bool> pause = clock.sleepFor(seconds(kWatchSeconds), token);
        co_await std::move(pause);
        if (token.isCancelled() || !self)
            co_return;
        const QDateTime now = self->m_clocks.wall->now();
        // With the last use at 12:00:00 the mode ends at the first look from 13:00:00 on, normally
        // within 30 seconds. setAllFiles() cancels this watch's own token, which then ends the
        // loop.
        if (self->m_allFilesOn && self->m_allFilesLastUse.msecsTo(now) >= kAllFilesSeconds * 1000)
            self->setAllFiles(false, now);
    }
}

void WebControlModel::openSignIn()
{
    const WebControlState::NeedsPairing* waiting = m_state.as<WebControlState::NeedsPairing>();
    if (!waiting || !m_parts || !openLink)
        return;
    openLink(m_parts->config.linkURL(waiting->code));
}

QList<WebFolderChoice> WebControlModel::folders() const
{
    if (!m_app)
        return {};
    return WebFolderChoice::list(m_app->settings().webFolders());
}

std::optional<WebControlModel::FolderRefusal> WebControlModel::addFolder(const QString& given)
{
    if (!m_app)
        return FolderRefusal::notAFolder;
    const QFileInfo info(given);
    // The checks follow symbolic links, so a link to a folder is accepted; the path stored is the
    // link's own.
    if (given.isEmpty() || !info.exists() || !info.isDir())
        return FolderRefusal::notAFolder;
    const QString path = absoluteStandard(given);
    if (isTooWide(path))
        return FolderRefusal::tooWide;
    QList<WebFolderChoice> list = folders();
    for (const WebFolderChoice& choice : list)
        if (same(choice.path, path))
            return FolderRefusal::alreadyListed;
    const QString name = path == u"/"_s ? path : path.section(u'/', -1);
    const auto taken = [&list](const QString& label) {
        return std::any_of(list.begin(), list.end(),
                           [&](const WebFolderChoice& choice) { return same(choice.label, label); });
    };
    QString label = WebClip::text(name, kLabelLimit);
    // Numbers start at 2: with "photos" and "photos 2" taken, the next folder of that name becomes
    // "photos 3". Each try shortens the original name, not the previous label.
    for (int n = 2; taken(label); ++n)
        label = WebClip::text(name, kNumberedLimit) + u' ' + QString::number(n);
    list.append(WebFolderChoice{label, path});
    m_app->settings().setWebFolders(WebFolderChoice::array(list));
    return std::nullopt;
}

void WebControlModel::removeFolder(const WebFolderChoice& choice)
{
    if (!m_app)
        return;
    QList<WebFolderChoice> list = folders();
    if (list.removeAll(choice) == 0)
        return;
    m_app->settings().setWebFolders(WebFolderChoice::array(list));
}

bool WebControlModel::isTooWide(const QString& given)
{
    const QString path = absoluteStandard(given);
    static const QStringList fixed = {u"/"_s,     u"/home"_s, u"/media"_s, u"/run/media"_s, u"/mnt"_s,
                                      u"/usr"_s,  u"/etc"_s,  u"/var"_s,   u"/opt"_s,       u"/root"_s,
                                      u"/boot"_s, u"/proc"_s, u"/sys"_s,   u"/dev"_s};
    // The fixed paths are built once, while the home and volume folders are added to a copy at
    // each call.
    QStringList wide = fixed;
    // The user's own folders under /media and /run/media hold every disk they mount.
    for (const QString& folder : DeviceRoots::standard().volumeFolders)
        wide.append(LocalListing::standardPath(folder));
    wide.append(LocalListing::standardPath(QDir::homePath()));
    // Only whole paths match: "/usr/../etc" becomes "/etc" and is refused, while a folder below
    // "/etc" is not refused on that account.
    return std::any_of(wide.begin(), wide.end(), [&](const QString& w) { return same(w, path); });
}

WebDeviceInfo WebControlModel::device(const std::optional<QString>& prettyName, const QString& hostName,
                                      const QByteArray& osRelease, const QString& version)
{
    WebDeviceInfo out;
    const QString pretty = prettyName ? prettyName->trimmed() : QString();
    out.name = pretty.isEmpty() ? hostName : pretty;
    out.app = version.isEmpty() ? u"0"_s : version;
    QString system = osReleaseValue(osRelease, "NAME");
    if (system.isEmpty())
        system = u"Linux"_s;
    // The major and minor numbers only, as a person names the release.
    const QStringList numbers = osReleaseValue(osRelease, "VERSION_ID").split(u'.', Qt::SkipEmptyParts);
    // VERSION_ID "24.04.1" adds "24.04"; without a VERSION_ID, as on a rolling release, the name
    // stands alone.
    out.os = numbers.isEmpty() ? system : system + u' ' + numbers.mid(0, 2).join(u'.');
    return out;
}

WebDeviceInfo WebControlModel::device()
{
    QByteArray release;
    // The first file that can be read wins. With neither, the text stays empty and the system is
    // called "Linux".
    for (const QString& source : {u"/etc/os-release"_s, u"/usr/lib/os-release"_s})
        if (const std::optional<std::string> text = VeyLogKit::Device::fileString(source)) {
            release = QByteArray::fromStdString(*text);
            break;
        }
    return device(prettyHostName(), QSysInfo::machineHostName(), release, QStringLiteral(FERROW_VERSION));
}

} // namespace Ferrow
