#include "Ferrow/Window/RootWindow.h"

#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace Ferrow {

RootWindow::RootWindow(AppModel& model, AppDelegate& delegate, QWidget* parent)
    : QMainWindow(parent), m_model(model), m_delegate(delegate)
{
    setWindowTitle(QStringLiteral("Ferrow"));
    resize(1560, 900);
    auto* root = new QWidget(this);
    root->setObjectName(QStringLiteral("rootView"));
    auto* layout = new QVBoxLayout(root);
    m_phase = new QLabel(root);
    m_phase->setObjectName(QStringLiteral("launchPhase"));
    m_problem = new QLabel(root);
    m_problem->setObjectName(QStringLiteral("remotesProblem"));
    m_problem->setWordWrap(true);
    m_unlock = new QPushButton(QStringLiteral("Enter Password…"), root);
    m_unlock->setObjectName(QStringLiteral("unlock"));
    m_remotes = new QListWidget(root);
    m_remotes->setObjectName(QStringLiteral("remoteList"));
    m_settingsProblem = new QLabel(root);
    m_settingsProblem->setObjectName(QStringLiteral("settingsProblem"));
    m_settingsProblem->setWordWrap(true);
    m_leftOut = new QLabel(root);
    m_leftOut->setObjectName(QStringLiteral("remotesLeftOut"));
    m_leftOut->setWordWrap(true);
    layout->addWidget(m_phase);
    layout->addWidget(m_settingsProblem);
    layout->addWidget(m_problem);
    layout->addWidget(m_unlock, 0, Qt::AlignLeft);
    layout->addWidget(m_remotes, 1);
    layout->addWidget(m_leftOut);
    setCentralWidget(root);

    connect(m_unlock, &QPushButton::clicked, this, &RootWindow::askForPassword);
    connect(&m_model, &AppModel::changed, this, &RootWindow::refresh);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_launched)
            m_model.tasks().start(m_model.reloadIfConfigChanged());
    });
    m_delegate.setWindow(this);
    m_delegate.setWork(&m_model);
    refresh();
}

QString RootWindow::phaseText() const
{
    switch (m_model.phase()) {
    case AppModel::Phase::starting:
        return QStringLiteral("Looking for rclone…");
    case AppModel::Phase::noRclone:
        return QStringLiteral("rclone was not found on this computer.");
    case AppModel::Phase::ready:
        break;
    }
    const auto& install = m_model.install();
    return install ? QStringLiteral("rclone %1 (%2)").arg(install->version, install->url) : QString();
}

QString RootWindow::settingsProblemText() const
{
    const SettingsStore& store = m_model.settings().store();
    const auto problem = store.problem();
    if (!problem)
        return {};
    switch (*problem) {
    case SettingsProblem::unreadable:
        return QStringLiteral(
                   "Ferrow could not read its settings file (%1), so it uses the standard settings "
                   "for now. Changes made now may not be kept.")
            .arg(store.place());
    case SettingsProblem::saveFailed:
        return QStringLiteral("Ferrow could not save its settings to %1. Changes made now will be lost when "
                              "Ferrow quits.")
            .arg(store.place());
    }
    return {};
}

QString RootWindow::leftOutText() const
{
    const QStringList& names = m_model.leftOutRemotes();
    if (names.isEmpty())
        return {};
    QStringList quoted;
    for (const QString& name : names)
        quoted.append(u'"' + name + u'"');
    const QString list = QLocale(QLocale::English).createSeparatedList(quoted);
    if (names.size() == 1)
        return QStringLiteral("The remote %1 is not offered: rclone cannot reach a remote whose name holds "
                              "\":\" or \",\". Rename it in rclone's configuration to use it here.")
            .arg(list);
    return QStringLiteral("The remotes %1 are not offered: rclone cannot reach a remote whose name holds "
                          "\":\" or \",\". Rename them in rclone's configuration to use them here.")
        .arg(list);
}

void RootWindow::refresh()
{
    m_phase->setText(phaseText());
    QString problem;
    if (m_model.isLocked())
        problem = QStringLiteral("rclone's configuration is locked with a password.");
    else if (m_model.remotesError())
        problem = *m_model.remotesError();
    else if (m_model.loadingRemotes() && m_model.remotes().isEmpty())
        problem = QStringLiteral("Loading the remotes…");
    m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());
    // Whatever became of a sheet, the way to unlock stays in sight while the configuration is locked.
    m_unlock->setVisible(m_model.isLocked() && !m_password);

    QStringList rows;
    for (const auto& remote : m_model.remotes())
        rows.append(QStringLiteral("%1 (%2)").arg(remote.label(), remote.kind()));
    QStringList shown;
    for (int i = 0; i < m_remotes->count(); ++i)
        shown.append(m_remotes->item(i)->text());
    if (shown != rows) {
        m_remotes->clear();
        m_remotes->addItems(rows);
    }
    // One sentence, shown while the problem lasts, however often the store meets it again.
    const QString settingsProblem = settingsProblemText();
    m_settingsProblem->setText(settingsProblem);
    m_settingsProblem->setVisible(!settingsProblem.isEmpty());
    const QString leftOut = leftOutText();
    m_leftOut->setText(leftOut);
    m_leftOut->setVisible(!leftOut.isEmpty());
    if (m_model.passwordPrompt() && !m_password)
        askForPassword();
}

void RootWindow::askForPassword()
{
    if (m_password)
        return;
    auto* dialog = new QInputDialog(this);
    m_password = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("passwordSheet"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QStringLiteral("rclone configuration password"));
    dialog->setLabelText(m_model.passwordPrompt() == AppModel::PasswordPrompt::wrong
                             ? QStringLiteral("That password did not open rclone's configuration. Try again:")
                             : QStringLiteral("rclone's configuration is encrypted. Enter its password:"));
    dialog->setTextEchoMode(QLineEdit::Password);
    dialog->setOkButtonText(QStringLiteral("Unlock"));
    // The answer is taken here rather than from textValueSelected, which comes after `finished`: the
    // model must hear it before the window looks again at whether a password is wanted. The sheet is
    // deleted only later; it counts as gone from here on. One put away unanswered is not offered
    // again by itself: the button offers it.
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        m_password = nullptr;
        if (result == QDialog::Accepted)
            m_model.tasks().start(m_model.submit(dialog->textValue()));
        else
            m_model.passwordDismissed();
        refresh();
    });
    dialog->open();
    refresh();
}

void RootWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_launched)
        return;
    m_launched = true;
    m_model.tasks().start(m_model.start());
}

void RootWindow::closeEvent(QCloseEvent* event)
{
    // Closing the one window is a quit, which may ask first; the quit road ends the application.
    event->ignore();
    m_delegate.requestQuit();
}

} // namespace Ferrow
