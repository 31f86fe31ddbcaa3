/*
 * Plays a password service on D-Bus by answering method calls on one virtual object that covers a
 * whole path tree. handleMessage() records a call, lets answer() build the reply from the item
 * list and the lock flag, sends it, and for a prompt adds the Completed signal. The test changes
 * the same state through the public setters, so one mutex guards it; answer(), properties() and
 * itemAt() expect it to be held already. The items share a single lock flag, so locking affects
 * the whole collection at once. After a call chosen with vanishOn(), no further call is answered.
 */
#include "support/FakeSecretService.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QMetaObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The Secret Service's secret: session, parameters, value, content type ("(oayays)").
struct WireSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

} // namespace

// The macro specialises a template in Qt's global namespace, so the unnamed namespace has to be
// closed before it and opened again after.
Q_DECLARE_METATYPE(WireSecret)

namespace {

// The field order here is the wire order, so it must match both the standard's signature and the
// reader below. Without the structure calls the four fields would travel as separate values.
QDBusArgument& operator<<(QDBusArgument& out, const WireSecret& s)
{
    out.beginStructure();
    out << s.session << s.parameters << s.value << s.contentType;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, WireSecret& s)
{
    in.beginStructure();
    in >> s.session >> s.parameters >> s.value >> s.contentType;
    in.endStructure();
    return in;
}

using Attributes = QMap<QString, QString>;
using SecretsByItem = QMap<QDBusObjectPath, WireSecret>;

const QString kRoot = u"/org/freedesktop/secrets"_s;
const QString kCollection = u"/org/freedesktop/secrets/collection/login"_s;
// The default collection, as libsecret addresses it when it stores.
const QString kDefaultAlias = u"/org/freedesktop/secrets/aliases/default"_s;
const QString kSession = u"/org/freedesktop/secrets/session/plain"_s;
// The path "/" is the standard's way to say that no prompt is needed; ReadAlias also answers with
// it for an alias that names nothing.
const QString kNoPrompt = u"/"_s;

const QString kService = u"org.freedesktop.Secret.Service"_s;
const QString kCollectionInterface = u"org.freedesktop.Secret.Collection"_s;
const QString kItemInterface = u"org.freedesktop.Secret.Item"_s;
const QString kPromptInterface = u"org.freedesktop.Secret.Prompt"_s;
const QString kProperties = u"org.freedesktop.DBus.Properties"_s;

QList<QDBusObjectPath> paths(const QStringList& list)
{
    QList<QDBusObjectPath> out;
    for (const QString& p : list)
        out.append(QDBusObjectPath(p));
    return out;
}

QStringList texts(const QVariant& argument)
{
    QStringList out;
    for (const QDBusObjectPath& p : qdbus_cast<QList<QDBusObjectPath>>(argument))
        out.append(p.path());
    return out;
}

QDBusMessage reply(const QDBusMessage& call, const QList<QVariant>& arguments)
{
    return call.createReply(arguments);
}

QDBusMessage lockedError(const QDBusMessage& call)
{
    return call.createErrorReply(u"org.freedesktop.Secret.Error.IsLocked"_s, u"The collection is locked."_s);
}

} // namespace

namespace FerrowTest {

FakeSecretService::FakeSecretService(QDBusConnection connection) : m_connection(std::move(connection))
{
    // QtDBus can only marshal custom types it knows, so these are registered before the service
    // can be called.
    qDBusRegisterMetaType<WireSecret>();
    qDBusRegisterMetaType<Attributes>();
    qDBusRegisterMetaType<SecretsByItem>();
    // SubPath sends calls for paths below the root here too, so items and prompts need no
    // registration of their own. The object comes before the bus name, so a caller that sees the
    // name finds the object ready.
    EXPECT_TRUE(m_connection.registerVirtualObject(kRoot, this, QDBusConnection::SubPath));
    EXPECT_TRUE(m_connection.registerService(u"org.freedesktop.secrets"_s));
}

FakeSecretService::~FakeSecretService()
{
    // After leaveTheBus() the handle is unconnected and there is nothing left to unregister.
    if (m_connection.isConnected()) {
        m_connection.unregisterService(u"org.freedesktop.secrets"_s);
        m_connection.unregisterObject(kRoot);
    }
}

void FakeSecretService::addItem(const QMap<QString, QString>& attributes, const QByteArray& secret)
{
    std::lock_guard hold(m_lock);
    // The counter only grows, so a deleted item's path is not used again: the first item ends in
    // login/1, the next in login/2.
    m_items.append(Item{kCollection + u"/"_s + QString::number(m_nextItem++), attributes, u"item"_s, secret});
}

QList<FakeSecretService::Item> FakeSecretService::items() const
{
    std::lock_guard hold(m_lock);
    return m_items;
}

void FakeSecretService::setLocked(bool locked)
{
    std::lock_guard hold(m_lock);
    m_locked = locked;
}

bool FakeSecretService::isLocked() const
{
    std::lock_guard hold(m_lock);
    return m_locked;
}

void FakeSecretService::setPromptAccepts(bool accepts)
{
    std::lock_guard hold(m_lock);
    m_promptAccepts = accepts;
}

void FakeSecretService::vanishOn(const QString& member)
{
    std::lock_guard hold(m_lock);
    m_vanishOn = member;
}

QStringList FakeSecretService::calls() const
{
    std::lock_guard hold(m_lock);
    return m_calls;
}

void FakeSecretService::leaveTheBus()
{
    // The connection closes only when no handle to it is left.
    const QString name = m_connection.name();
    // The name is read first because the handle assigned here no longer carries it. The assignment
    // drops this object's own reference to the connection.
    m_connection = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(name);
}

QString FakeSecretService::introspect(const QString&) const
{
    return QString();
}

// Null when no item has the path. The pointer is good only while the lock is held and until
// m_items next grows or shrinks.
FakeSecretService::Item* FakeSecretService::itemAt(const QString& path)
{
    for (Item& item : m_items)
        if (item.path == path)
            return &item;
    return nullptr;
}

// An unknown path, a prompt's among them, gives an empty map: GetAll then answers with nothing in
// it and Get with UnknownProperty.
QVariantMap FakeSecretService::properties(const QString& path) const
{
    if (path == kRoot)
        return {{u"Collections"_s, QVariant::fromValue(paths({kCollection}))}};
    if (path == kCollection) {
        QStringList items;
        for (const Item& item : m_items)
            items.append(item.path);
        return {{u"Items"_s, QVariant::fromValue(paths(items))},
                {u"Label"_s, u"Login"_s},
                {u"Locked"_s, m_locked},
                {u"Created"_s, QVariant::fromValue(quint64(1))},
                {u"Modified"_s, QVariant::fromValue(quint64(1))}};
    }
    for (const Item& item : m_items)
        if (item.path == path)
            return {{u"Locked"_s, m_locked},
                    {u"Attributes"_s, QVariant::fromValue(item.attributes)},
                    {u"Label"_s, item.label},
                    {u"Created"_s, QVariant::fromValue(quint64(1))},
                    {u"Modified"_s, QVariant::fromValue(quint64(1))}};
    return {};
}

bool FakeSecretService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    QDBusMessage out;
    {
        std::lock_guard hold(m_lock);
        // Recorded before the checks below, so calls() also lists the call that made the service
        // vanish and those that arrived after it.
        m_calls.append(message.member());
        if (m_gone)
            return true;
        if (!m_vanishOn.isEmpty() && message.member() == m_vanishOn) {
            // Left without an answer: the bus tells the caller once this connection has gone.
            m_gone = true;
            // Queued, so the connection is dropped from the application's event loop and not in
            // the middle of handling this message. That loop has to run for the caller to be told.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [this] { leaveTheBus(); }, Qt::QueuedConnection);
            return true;
        }
        out = answer(message, connection);
    }
    // The mutex is not recursive and the prompt branch takes it again, so the block above must
    // have ended by now.
    connection.send(out);
    // A prompt answers through its signal, after its call has returned.
    if (message.interface() == kPromptInterface && message.member() == u"Prompt"_s) {
        bool accepts = false;
        QStringList unlocked;
        {
            std::lock_guard hold(m_lock);
            accepts = m_promptAccepts;
            if (accepts) {
                m_locked = false;
                // Only now do the objects named in Unlock count as opened; a dismissed prompt
                // leaves the lock as it was and the list empty.
                unlocked = m_prompted.value(message.path());
            }
        }
        QDBusMessage completed = QDBusMessage::createSignal(message.path(), kPromptInterface, u"Completed"_s);
        // The first argument means "dismissed", hence the negation: an accepting prompt sends
        // false and the unlocked paths, a dismissed one true and no paths. The inner QDBusVariant
        // makes the list travel as a variant, as the signal's signature asks.
        completed << !accepts << QVariant::fromValue(QDBusVariant(QVariant::fromValue(paths(unlocked))));
        connection.send(completed);
    }
    return true;
}

// The answer to one call, with the lock held.
QDBusMessage FakeSecretService::answer(const QDBusMessage& message, const QDBusConnection&)
{
    // Calls to the alias act on the real collection, so both addresses see the same items.
    const QString path = message.path() == kDefaultAlias ? kCollection : message.path();
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();

    // Handled before the paths are told apart, since root, collection and items share this
    // interface.
    if (message.interface() == kProperties) {
        const QVariantMap all = properties(path);
        if (member == u"GetAll"_s)
            return reply(message, {all});
        if (member == u"Get"_s && args.size() == 2 && all.contains(args[1].toString()))
            return reply(message, {QVariant::fromValue(QDBusVariant(all.value(args[1].toString())))});
        return message.createErrorReply(u"org.freedesktop.DBus.Error.UnknownProperty"_s,
                                        u"No such property."_s);
    }

    if (path == kRoot) {
        if (member == u"OpenSession"_s) {
            // A client that offers an encrypted session first is refused with NotSupported, on
            // which libsecret falls back to plain.
            if (args.value(0).toString() != u"plain"_s)
                return message.createErrorReply(u"org.freedesktop.DBus.Error.NotSupported"_s,
                                                u"Only plain sessions."_s);
            return reply(message, {QVariant::fromValue(QDBusVariant(QString())),
                                   QVariant::fromValue(QDBusObjectPath(kSession))});
        }
        if (member == u"SearchItems"_s) {
            const Attributes wanted = qdbus_cast<Attributes>(args.value(0));
            QStringList found;
            for (const Item& item : m_items) {
                bool all = true;
                // An item matches when it has every wanted pair, whatever else it carries: {a=1}
                // finds {a=1, b=2}, and an empty search finds all items.
                for (auto it = wanted.begin(); it != wanted.end(); ++it)
                    all = all && item.attributes.value(it.key()) == it.value();
                if (all)
                    found.append(item.path);
            }
            // The first list holds unlocked matches, the second locked ones. With one flag for all
            // items, one of the two is always empty.
            return reply(message, {QVariant::fromValue(paths(m_locked ? QStringList{} : found)),
                                   QVariant::fromValue(paths(m_locked ? found : QStringList{}))});
        }
        if (member == u"Unlock"_s || member == u"Lock"_s) {
            const QStringList objects = texts(args.value(0));
            if (member == u"Lock"_s) {
                m_locked = true;
                return reply(message, {QVariant::fromValue(paths(objects)),
                                       QVariant::fromValue(QDBusObjectPath(kNoPrompt))});
            }
            if (!m_locked)
                return reply(message, {QVariant::fromValue(paths(objects)),
                                       QVariant::fromValue(QDBusObjectPath(kNoPrompt))});
            // The lock stays on here. The client gets an empty list and a path ending in prompt/1,
            // then has to call Prompt on it and wait for Completed; m_prompted keeps the objects
            // for that signal.
            const QString prompt = kRoot + u"/prompt/"_s + QString::number(m_nextPrompt++);
            m_prompted.insert(prompt, objects);
            return reply(message,
                         {QVariant::fromValue(paths({})), QVariant::fromValue(QDBusObjectPath(prompt))});
        }
        if (member == u"GetSecrets"_s) {
            if (m_locked)
                return lockedError(message);
            SecretsByItem secrets;
            // A path that names no item is left out of the reply without an error.
            for (const QString& wanted : texts(args.value(0)))
                if (Item* item = itemAt(wanted))
                    secrets.insert(QDBusObjectPath(item->path),
                                   WireSecret{QDBusObjectPath(kSession), {}, item->secret, u"text/plain"_s});
            return reply(message, {QVariant::fromValue(secrets)});
        }
        if (member == u"ReadAlias"_s)
            return reply(message, {QVariant::fromValue(QDBusObjectPath(
                                      args.value(0).toString() == u"default"_s ? kCollection : kNoPrompt))});
    }

    // Prompt returns at once with no values and handleMessage() sends the outcome afterwards.
    // Another member of this interface gets the same empty reply and no signal.
    if (message.interface() == kPromptInterface)
        return reply(message, {});

    if (path == kCollection && member == u"CreateItem"_s) {
        if (m_locked)
            return lockedError(message);
        const QVariantMap props = qdbus_cast<QVariantMap>(args.value(0));
        const Attributes attributes = qdbus_cast<Attributes>(props.value(kItemInterface + u".Attributes"_s));
        const WireSecret secret = qdbus_cast<WireSecret>(args.value(1));
        const bool replace = args.value(2).toBool();
        Item* same = nullptr;
        // The whole maps must be equal here, unlike the subset test in SearchItems: storing {a=1}
        // does not replace {a=1, b=2}. Among several equal items the last one is taken.
        for (Item& item : m_items)
            if (item.attributes == attributes)
                same = &item;
        if (!same || !replace) {
            m_items.append(Item{kCollection + u"/"_s + QString::number(m_nextItem++), attributes, {}, {}});
            // Taken after the append, which may move the list's storage and leave older pointers
            // dangling.
            same = &m_items.last();
        }
        same->label = props.value(kItemInterface + u".Label"_s).toString();
        same->secret = secret.value;
        return reply(message, {QVariant::fromValue(QDBusObjectPath(same->path)),
                               QVariant::fromValue(QDBusObjectPath(kNoPrompt))});
    }

    if (Item* item = itemAt(path)) {
        if (member == u"GetSecret"_s) {
            if (m_locked)
                return lockedError(message);
            return reply(message, {QVariant::fromValue(WireSecret{
                                      QDBusObjectPath(kSession), {}, item->secret, u"text/plain"_s})});
        }
        if (member == u"Delete"_s) {
            if (m_locked)
                return lockedError(message);
            // Compares with the local path because items are moved and destroyed during the
            // removal; the pointer must not be used after this line.
            m_items.removeIf([&](const Item& i) { return i.path == path; });
            return reply(message, {QVariant::fromValue(QDBusObjectPath(kNoPrompt))});
        }
    }
    // Also reached by a call on a path that no longer names an item, such as a second Delete.
    return message.createErrorReply(u"org.freedesktop.DBus.Error.UnknownMethod"_s, u"Not in the fake."_s);
}

} // namespace FerrowTest
