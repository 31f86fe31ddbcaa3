#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "RcloneKit/Remotes/Remote.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

namespace Ferrow {

class AccountsModel;
class BrandField;
class CapsButton;
class SheetFrame;

// What the source column says of a remote's account: typed, detected, from rclone, being checked, a
// problem, or not known and why. A dead sign-in outweighs a typed name; any other failure is hidden by
// a typed name and by a check under way.
struct AccountBadge {
    QString word;
    QString tip;
    bool isProblem = false;
    std::optional<QString> icon;
    bool operator==(const AccountBadge&) const = default;

    // `typed` is the text in the remote's field now (empty when none).
    static AccountBadge make(const RcloneKit::Remote& remote, const QString& typed,
                             const AccountsModel& accounts);
};

// A badge as a small heading with its tip below it.
class SourceLabel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SourceLabel)

public:
    SourceLabel(const ViewEnv& env, AccountBadge badge, QWidget* parent = nullptr);
    const AccountBadge& badge() const { return m_badge; }
    void setBadge(const AccountBadge& badge);

protected:
    bool event(QEvent* event) override;

private:
    ViewEnv m_env;
    AccountBadge m_badge;
    QWidget* m_shown = nullptr;
};

// The "Account names" sheet: every remote by service with a field for the name to show instead of
// the address found, where the shown name comes from, and Check again, which asks the services anew.
// Nothing reaches the settings before Save; the grouping follows the saved names.
class AccountsSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountsSheet)

public:
    // The sheet in its frame over `window`; Save and Cancel end the dialog.
    static SheetFrame* make(const ViewEnv& env, AccountsModel& accounts, QWidget* window);

    AccountsSheet(const ViewEnv& env, AccountsModel& accounts, QWidget* parent = nullptr);

    // Check again can ask now: detection is on, no pass runs, and some remote can be asked.
    static bool canCheck(const AccountsModel& accounts);
    // Why Check again is off.
    static QString whyCheckOff(const AccountsModel& accounts);
    // What the field shows while it is empty: what would be shown without a typed name.
    static QString placeholder(const RcloneKit::Remote& remote, const AccountsModel& accounts);

    const QHash<QString, QString>& names() const { return m_names; }
    void setName(const QString& remote, const QString& text);
    BrandField* field(const QString& remote) const { return m_fields.value(remote); }
    SourceLabel* source(const QString& remote) const { return m_sources.value(remote); }
    CapsButton* checkAgain() const { return m_check; }
    CapsButton* cancelButton() const { return m_cancel; }
    CapsButton* saveButton() const { return m_save; }
    // Stores the names through the model (trimmed, an empty one forgets the saved name).
    void save();

private:
    void follow();

    ViewEnv m_env;
    AccountsModel& m_accounts;
    QHash<QString, QString> m_names;
    QList<RcloneKit::Remote> m_remotes;
    QHash<QString, BrandField*> m_fields;
    QHash<QString, SourceLabel*> m_sources;
    CapsButton* m_check = nullptr;
    CapsButton* m_cancel = nullptr;
    CapsButton* m_save = nullptr;
};

} // namespace Ferrow
