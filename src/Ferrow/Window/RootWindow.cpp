#include "Ferrow/Window/RootWindow.h"

#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace Ferrow {

namespace {

// Work started by the window runs on after the call that started it returns.
QCoro::Task<void> launchWork(QPointer<AppModel> model)
{
    if (model)
        co_await model->start();
}

QCoro::Task<void> configCheck(QPointer<AppModel> model)
{
    if (model)
        co_await model->reloadIfConfigChanged();
}

QCoro::Task<void> unlock(QPointer<AppModel> model, QString password)
{
    if (model)
        co_await model->submit(std::move(password));
}

} // namespace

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
    layout->addWidget(m_phase);
    layout->addWidget(m_problem);
    layout->addWidget(m_unlock, 0, Qt::AlignLeft);
    layout->addWidget(m_remotes, 1);
    setCentralWidget(root);

    connect(m_unlock, &QPushButton::clicked, this, &RootWindow::askForPassword);
    connect(&m_model, &AppModel::changed, this, &RootWindow::refresh);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_launched)
            configCheck(&m_model);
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
    m_unlock->setVisible(m_model.isLocked() && !m_model.passwordPrompt() && !m_model.loadingRemotes());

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
    connect(dialog, &QInputDialog::textValueSelected, this,
            [this](const QString& password) { unlock(&m_model, password); });
    connect(dialog, &QDialog::finished, this, [this] { refresh(); });
    dialog->open();
}

void RootWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_launched)
        return;
    m_launched = true;
    launchWork(&m_model);
}

void RootWindow::closeEvent(QCloseEvent* event)
{
    // Closing the one window is a quit, which may ask first; the quit road ends the application.
    event->ignore();
    m_delegate.requestQuit();
}

} // namespace Ferrow
