#pragma once

#include "Ferrow/Browser/BrowserDrafts.h"
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Remotes/RemoteEntry.h"

#include <QList>
#include <QString>
#include <variant>

namespace Ferrow {

// The one sheet a panel shows at a time: a confirmation, a form, a message or a failure. Two sheets
// are equal when they are the same case with equal payloads; the view tells them apart by `id()`.
class BrowserSheet {
public:
    struct Rename {
        RcloneKit::RemoteEntry entry;
        bool operator==(const Rename&) const = default;
    };
    struct Delete {
        QList<RcloneKit::RemoteEntry> entries;
        // Items of this computer that the Trash cannot take, deleted for good on confirmation; `note`
        // says why.
        bool forGood = false;
        QString note;
        bool operator==(const Delete&) const = default;
    };
    struct UploadLater {
        UploadLaterDraft draft;
        bool operator==(const UploadLater&) const = default;
    };
    struct Compare {
        CompareDraft draft;
        bool operator==(const Compare&) const = default;
    };
    struct EditRemote {
        RcloneKit::Remote remote;
        bool operator==(const EditRemote&) const = default;
    };
    struct RemoveRemote {
        RcloneKit::Remote remote;
        bool operator==(const RemoveRemote&) const = default;
    };
    struct RenameRemote {
        RcloneKit::Remote remote;
        bool operator==(const RenameRemote&) const = default;
    };
    struct Message {
        QString text;
        // The names of files, folders or items the text holds, kept out of the journal's copy of it.
        QStringList names;
        // A file or folder the message is about and that could not be shown, written out under the
        // text for the user to copy; never in the journal.
        QString path;
        // Two messages are the same when they say the same: the names only serve the journal.
        bool operator==(const Message& other) const { return text == other.text && path == other.path; }
    };
    struct Failure {
        QString title;
        QString detail;
        bool operator==(const Failure&) const = default;
    };
    struct NewFolder {
        bool operator==(const NewFolder&) const = default;
    };
    struct Accounts {
        bool operator==(const Accounts&) const = default;
    };
    struct AddRemote {
        bool operator==(const AddRemote&) const = default;
    };

    // In declaration order.
    using Case = std::variant<Rename, Delete, UploadLater, Compare, EditRemote, RemoveRemote, RenameRemote,
                              Message, Failure, NewFolder, Accounts, AddRemote>;

    template <typename T>
    requires std::is_constructible_v<Case, T> BrowserSheet(T c) : m_case(std::move(c)) {}

    static BrowserSheet message(QString text, QStringList names = {}, QString path = {})
    {
        return Message{std::move(text), std::move(names), std::move(path)};
    }
    static BrowserSheet failure(QString title, QString detail)
    {
        return Failure{std::move(title), std::move(detail)};
    }

    const Case& kind() const { return m_case; }
    template <typename T> bool is() const { return std::holds_alternative<T>(m_case); }
    template <typename T> const T* as() const { return std::get_if<T>(&m_case); }

    QString id() const;
    // Writes the journal event of this sheet being shown: "ui.message", "ui.failure" or "ui.sheet".
    void journal() const;

    bool operator==(const BrowserSheet&) const = default;

private:
    Case m_case;
};

} // namespace Ferrow
