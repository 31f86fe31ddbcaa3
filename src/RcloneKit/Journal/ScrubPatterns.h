#pragma once

// What the text scrubber looks for: the shapes of secrets, addresses, paths, file names and opaque
// identifiers, and the words it keeps or drops. Built once and shared, since compiling the patterns
// costs far more than running them.

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <vector>

namespace RcloneKit {

struct ScrubPatterns {
    struct SecretRule {
        QRegularExpression pattern;
        QString needle; // cheap test before the pattern runs (empty: always run)
        Qt::CaseSensitivity needleCase;
        QString (*replace)(const QRegularExpressionMatch&);
    };

    // The one set, built on first use.
    static const ScrubPatterns& get();

    std::vector<SecretRule> secretRules;
    // A host written as a bracketed IPv6 address belongs to its address: stopping at its "]" would
    // leave the port and path behind in the clear.
    QRegularExpression url;
    QRegularExpression atSign;
    QRegularExpression ipv4;
    QRegularExpression ipv6;
    QRegularExpression ipv6Bare;
    // A path after a host or an address that has already become a placeholder ("<host>:/home/…").
    QRegularExpression hostPath;
    // A "--flag value" or "--flag=value" pair whose flag names a password, a secret, a key or a token.
    QRegularExpression secretFlag;
    QRegularExpression doubleQuoted;
    QRegularExpression singleQuoted;
    QRegularExpression tag;
    QRegularExpression absolutePath;
    QRegularExpression homePath;
    QRegularExpression fileName;
    QRegularExpression sanitizedAddress;
    // A name Go's resolver could not find: "lookup <name> on …" or "lookup <name>: …".
    QRegularExpression lookup;
    QRegularExpression advisedRemote;
    QRegularExpression plainValue;
    QRegularExpression flagShape;

    // Quoted words of the services' error answers that say what went wrong and name nothing.
    QStringList keptQuoted;
    // Hosts of the services the program talks to, kept by name in addresses.
    QStringList serviceDomains;
    // rclone commands whose arguments are never written, and the "config" verbs that may follow one.
    QStringList secretCommands;
    QStringList configSubcommands;
    // Options that take no value, so the argument after them is not read as theirs.
    QStringList switchFlags;
    // The spaced path's top folders, each a whole component after the first "/".
    QStringList spacedTops;
    // Words inside a key that say its value names a person, a machine or a secret.
    QStringList namingKeyWords;

private:
    ScrubPatterns();
};

} // namespace RcloneKit
