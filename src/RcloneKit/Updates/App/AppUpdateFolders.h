#pragma once

#include "RcloneKit/Updates/App/AppUpdateConfig.h"

#include <QString>
#include <optional>

namespace RcloneKit {

// The App Update folder: where the self-update downloads ("work"), keeps one checked copy ("stage"
// with "ready.json"), remembers the version last handed over to ("tried") and a swap under way
// ("swap.json"), and writes "update.log".
// The two copies of the program taking turns at a hand-over share only this folder. Nothing here
// throws or reports a failure: a missing or unreadable marker reads as nothing. Any thread.
//
// The folders that hold copies of the program ("work", "stage", "Previous.noindex", "Failed.noindex")
// live in `spool`, which the standard layout puts beside the install folder: a copy then moves into
// place, or out of it, by a rename on one filesystem, which cannot leave half a program behind.
class AppUpdateFolders {
public:
    explicit AppUpdateFolders(QString home) : m_home(home), m_spool(std::move(home)) {}
    AppUpdateFolders(QString home, QString spool) : m_home(std::move(home)), m_spool(std::move(spool)) {}
    // `home` = "<data folder>/Ferrow/App Update"; `spool` = ".<appName>-update" beside the install
    // folder when the folder holding it is writable, else `home`. Nothing is made until written.
    static AppUpdateFolders standard(const QString& dataFolder, const QString& install,
                                     const AppUpdateConfig& config);

    const QString& home() const { return m_home; }
    const QString& spool() const { return m_spool; }
    QString work() const { return m_spool + QStringLiteral("/work"); }
    QString stage() const { return m_spool + QStringLiteral("/stage"); }
    QString previous() const { return m_spool + QStringLiteral("/Previous.noindex"); }
    QString failed() const { return m_spool + QStringLiteral("/Failed.noindex"); }
    QString stagedApp(const AppUpdateConfig& config) const { return stage() + u'/' + config.appName; }
    QString logFile() const { return m_home + QStringLiteral("/update.log"); }

    // Makes the folder and its missing parents, each owner-only (0700); a file in the way is swallowed.
    static void make(const QString& folder);

    std::optional<AppVersion> tried() const;
    void setTried(const AppVersion& version) const;
    void clearTried() const;

    // What "ready.json" in "stage" says of the staged copy: its version, the SHA-256 the signed
    // manifest gave its package, and the digest of the tree unpacked from that package
    // (`AppVerifier::treeDigest`). A file that lacks one of them names nothing.
    struct Staged {
        AppVersion version;
        QString package;
        QString tree;
        bool operator==(const Staged&) const = default;
    };
    std::optional<Staged> staged() const;
    // The version of `staged()`; the staged copy itself is not looked at.
    std::optional<AppVersion> stagedVersion() const;
    // Writes "ready.json" atomically: {"version":…,"sha256":…,"tree":…}. False when it could not be
    // written.
    bool markStaged(const Staged& staged) const;
    void cleanStage() const;

    // Why the spool or the stage may not be trusted with a program: one that exists is a real folder
    // (no link), owned by this user and writable by nobody else. Another user's folder of that name
    // (made first beside a shared install folder) could swap the copy between its check and its start.
    std::optional<QString> problem() const;
    // Whether `folder` is missing or such a folder.
    static std::optional<QString> folderProblem(const QString& folder);

    // The record of an install swap under way ("swap.json" in `home`): the install folder that must
    // not stay empty and where the copy it held was put. Written before the first rename, removed once
    // the swap is whole, so that a process killed in between leaves enough for the next start.
    struct Swap {
        QString install;
        QString previous;
        bool operator==(const Swap&) const = default;
    };
    bool markSwap(const Swap& swap) const;
    std::optional<Swap> swap() const;
    void clearSwap() const;

    // One note: the journal's "update.app_note", a line on standard error and, unless `quiet`, a line
    // in "update.log". Past 65,536 bytes the log is first cut to its last 32,768.
    void log(const QString& note, bool quiet = false) const;
    // The notes written while no journal was on (the launch's look at a staged version runs before
    // the journal starts), journalled now in their order, each once.
    static void journalHeldNotes();
    // "<time in UTC, seconds, Z> [<pid>] <note>\n".
    static QByteArray logLine(const QString& note);

private:
    QString m_home;
    QString m_spool;
};

} // namespace RcloneKit
