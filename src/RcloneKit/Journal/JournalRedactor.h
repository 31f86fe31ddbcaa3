#pragma once

// Turns every journal value into text that is safe to keep and to send: remote names become tags,
// paths their shape, server addresses tags, free text and command lines are scrubbed.

#include "RcloneKit/Journal/JournalTypes.h"

#include <QHash>
#include <QRegularExpression>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace RcloneKit {

class JournalRedactor {
public:
    // Everything a redactor knows: what it is made from, and the maps and patterns that follow from
    // that. Those are built on first use, once for the redactor and all its copies, by whichever
    // thread renders first: the journal's writer thread, never the thread that hands new tables
    // over (compiling the patterns of a few hundred remotes takes tens of milliseconds).
    struct Tables {
        QHash<QString, QString> remotes; // name as configured → rclone type
        QHash<QString, QString> servers; // remote name → normalised server address
        QString home;
        QString runtimeDir;
        QByteArray tagKey; // the install's secret every tag is keyed with

        // Built on first use.
        struct Remote {
            QString name;
            QString tag;
        };
        QHash<QString, Remote> byNfc; // NFC name → the configured remote
        QHash<QString, QString> serversByNfc;

        struct NamePattern {
            QString needle;    // plain text that must occur for the patterns to be worth running
            QString nfdNeedle; // the decomposed spelling, when it differs
            QString tag;
            QRegularExpression beforeColon;
            QRegularExpression quoted;
            std::optional<QRegularExpression> wholeWord;
        };
        std::vector<NamePattern> names;                  // longest name first
        std::vector<QRegularExpression> hosts;           // dotted names and addresses
        std::vector<QRegularExpression> bareHosts;       // one-word names
        std::vector<QRegularExpression> hostsBeforePath; // every name, right before ":/" or ":~"
        QRegularExpression homePattern;
    };

    // Empty tables and no home folder.
    JournalRedactor();
    JournalRedactor(QHash<QString, QString> remotes, QHash<QString, QString> servers, QString home,
                    QString runtimeDir = QString(), QByteArray tagKey = QByteArray());

    // What the redactor is made from; reading these builds nothing.
    const QHash<QString, QString>& remotes() const { return m_cell->tables.remotes; }
    const QHash<QString, QString>& serverTable() const { return m_cell->tables.servers; }
    const QString& home() const { return m_cell->tables.home; }
    const QString& runtimeDir() const { return m_cell->tables.runtimeDir; }
    const QByteArray& tagKey() const { return m_cell->tables.tagKey; }
    // What the text scrubber works from, built on the first call; shared by every copy.
    const Tables& tables() const;
    // Whether the maps and patterns are built yet.
    bool isBuilt() const { return m_cell->built.load(std::memory_order_acquire); }

    // The text of one field value, before the writer quotes it.
    QString render(const JournalValue& value) const;

    // At most `places` decimals, no trailing zeros, "." whatever the locale; "0" for NaN and infinity.
    static QString decimal(double value, int places);
    // A machine word: the first 64 characters, ASCII letters, digits and ".-_+/" kept, else "_".
    static QString word(const QString& text);
    // kind~six hex digits of the HMAC-SHA-256 of the name under the key: the same on one install,
    // never to be checked by guessing names elsewhere.
    static QString tag(const QString& name, const std::optional<QString>& kind, const QByteArray& key);
    // The tag of a name with its kind from the remote table; a configured remote keeps one tag
    // however its name is normalised.
    QString tagForRemote(const QString& name) const;
    std::optional<QString> kindOf(const QString& name) const;

    // "home:/d3/*.mov", "drive~e0337d:/d2", "empty".
    QString location(const QString& text) const;
    JournalPlace place(const QString& text) const;

    // The normalised address of a server remote; none without a usable host.
    static std::optional<QString> serverAddress(const std::optional<QString>& host,
                                                const std::optional<QString>& port);
    // Server addresses are never written in the clear: "host~" and six hex digits of their
    // HMAC-SHA-256 under the key.
    static QString serverTag(const QString& address, const QByteArray& key);
    QString tagForServer(const QString& address) const { return serverTag(address, tagKey()); }
    // The tags of the distinct server addresses of the remotes the fields name, first seen first.
    QStringList servers(const JournalFields& fields) const;

    // Free text scrubbed of secrets, addresses, names and paths, cut to `limit` characters.
    QString message(const QString& text, int limit = 300) const;
    // A command line that keeps only its verbs, switches and plain option values.
    QString arguments(const QStringList& args) const;
    // Remote names in free text replaced by their tags.
    QString namedRemotes(const QString& text) const;

    bool operator==(const JournalRedactor& other) const;

private:
    static JournalPlace shaped(const QString& path, JournalPlace::At at,
                               const std::optional<QString>& remote);
    std::optional<QString> remoteNameOf(const QString& trimmed) const;
    std::optional<QString> serverOf(const QString& name) const;

    struct Cell {
        Tables tables;
        std::once_flag once;
        std::atomic<bool> built{false};
    };
    std::shared_ptr<Cell> m_cell;
};

} // namespace RcloneKit
