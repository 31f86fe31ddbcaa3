#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <mutex>

namespace FerrowTest {

// A Secret Service of the test's own, for a private bus (PrivateBus): one collection, the default
// alias, holding items with attributes and secrets; a lock on the collection; an unlock prompt that
// the test has dismissed or accepted; plain (unencrypted) sessions only. Enough of the freedesktop
// interface for libsecret to search, unlock, read, store and delete. Registered on its own
// connection, so that the code under test calls it as another program.
class FakeSecretService final : public QDBusVirtualObject {
public:
    struct Item {
        QString path;
        QMap<QString, QString> attributes;
        QString label;
        QByteArray secret;
    };

    explicit FakeSecretService(QDBusConnection connection);
    ~FakeSecretService() override;

    void addItem(const QMap<QString, QString>& attributes, const QByteArray& secret);
    QList<Item> items() const;
    void setLocked(bool locked);
    bool isLocked() const;
    // An unlock prompt unlocks the collection when it accepts; else the user dismissed it.
    void setPromptAccepts(bool accepts);
    // The next call of `member` gets no answer: the service leaves the bus instead.
    void vanishOn(const QString& member);
    // Every member called, in order.
    QStringList calls() const;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusMessage answer(const QDBusMessage& message, const QDBusConnection& connection);
    QVariantMap properties(const QString& path) const;
    Item* itemAt(const QString& path);
    void leaveTheBus();

    QDBusConnection m_connection;
    mutable std::mutex m_lock;
    QList<Item> m_items;
    int m_nextItem = 1;
    int m_nextPrompt = 1;
    bool m_locked = false;
    bool m_promptAccepts = false;
    // What each unlock prompt was asked to open.
    QMap<QString, QStringList> m_prompted;
    QString m_vanishOn;
    bool m_gone = false;
    QStringList m_calls;
};

} // namespace FerrowTest
