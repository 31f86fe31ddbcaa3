#pragma once

#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Journal/JournalTypes.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace Ferrow {

// The one-time import of what the former edition, Brennic, left: its settings (never a credential,
// never an options text a run would refuse) and every file missing here, with the two state files
// both editions keep (the upload tasks and the daily meter) joined instead of copied. A marker
// setting, written last, says the import is done; every other ending leaves the next real launch to
// try again, and a try again never doubles what the first one brought. The surroundings are
// closures and folders so that tests give their own.
struct LegacyMigration {
    struct Outcome {
        enum class Kind { imported, failed, alreadyImported, nothingToImport, oldAppRunning };
        Kind kind = Kind::nothingToImport;
        // Of `imported`: the settings written and the files copied or joined.
        int settings = 0;
        int files = 0;
        // Of `failed`: what stopped the copy.
        QString error;

        static Outcome imported(int settings, int files) { return {Kind::imported, settings, files, {}}; }
        static Outcome failed(QString error) { return {Kind::failed, 0, 0, std::move(error)}; }
        static Outcome of(Kind kind) { return {kind, 0, 0, {}}; }

        // The case's name, as the journal writes it.
        QString word() const;
        RcloneKit::JournalFields fields() const;
        bool operator==(const Outcome&) const = default;
    };

    // A folder that could not be made or listed, or a file that could not be copied.
    struct CopyFailure {
        QString description;
    };

    // The old edition's settings; none when it has none.
    std::function<std::optional<QVariantMap>()> oldSettings;
    // The keys this edition already has.
    std::function<QSet<QString>()> currentKeys;
    // Writes one setting of this edition.
    std::function<void(const QString& key, const QVariant& value)> store;
    QString oldFolder;
    QString newFolder;
    std::function<bool()> oldAppIsOpen;
    // Stamps the names of state files set aside; the system's clock when none.
    const RcloneKit::WallClock* wall = nullptr;

    static inline const QString marker = QStringLiteral("migratedFrom");
    static inline const QString oldDomain = QStringLiteral("halvane.brennic");
    static inline const QString oldModule = QStringLiteral("Brennic.");
    static inline const QString newModule = QStringLiteral("Ferrow.");
    // Never copied, at any depth: what the file managers of both systems leave in a folder.
    static inline const QSet<QString> skipped = {QStringLiteral(".DS_Store"), QStringLiteral(".directory")};
    // Top-level folders never copied, in lower case: where each edition keeps its own rclone.
    static inline const QSet<QString> appManaged = {QStringLiteral("rclone")};
    static const QStringList credentialWords;
    static const QStringList credentialShapes;
    // The settings that hold extra rclone options; one that a run would refuse is not imported.
    static const QSet<QString> optionKeys;

    // The production surroundings: the old edition's settings "halvane/brennic.conf" and its folder
    // "<data>/Brennic", this edition's settings file and "<data>/Ferrow", and the old program looked
    // for among this user's processes.
    static LegacyMigration live();
    // The import at a real launch: runs it and journals its outcome once ("app.legacy_import").
    static void atLaunch();

    Outcome run() const;
    // Copies what `to` lacks of `from`, `within` being their place below the top ("" or "a/b/");
    // gives the relative paths of the files copied or joined. Throws CopyFailure.
    QStringList copyMissing(const QString& from, const QString& to, const QString& within) const;
    // Joins the old "uploads.json" or "quota.json" into the new one; true when the new file was written.
    bool joinKnownFile(const QString& name, const QString& from, const QString& to) const;
    // Moves the report paths of the tasks in `file` from the old Reports folder to the new one, where
    // the report is there.
    void pointReportsHere(const QString& file) const;

    static QString plain(const QString& text);
    static bool looksLikeACredentialName(const QString& name);
    // Only a text can be one: in its words, and in the flags of an options text
    // ("--sftp-pass X", "--drive-client-secret=…").
    static bool looksLikeACredentialValue(const QVariant& value);

    // The settings of a QSettings INI file as this edition stores them: whole numbers and flags of
    // the settings that are numbers here read from their text, lists as JSON text; none when the file
    // is missing.
    static std::optional<QVariantMap> readOldSettings(const QString& iniFile);
    // Whether a process of this user under `procRoot` ("/proc") runs a program named `name`.
    static bool programRunning(const QString& procRoot, const QString& name);
};

} // namespace Ferrow
