#include "Ferrow/Window/MissingRclone.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Services/Pickers.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QStandardPaths>

namespace Ferrow {

namespace {

QCoro::Task<void> useChosen(AppModel& app, QString path)
{
    co_await app.choose(std::move(path));
}

QCoro::Task<void> lookAgain(AppModel& app)
{
    co_await app.discover();
    co_await app.reloadRemotes(false, {});
}

} // namespace

MissingRclone::Face MissingRclone::face()
{
    return {QStringLiteral("rclone was not found on this computer."), true,
            QStringLiteral("exclamationmark.triangle.fill"), true, false};
}

QString MissingRclone::pickerStart()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("rclone"));
    return found.isEmpty() ? QStringLiteral("/usr/bin/rclone") : found;
}

MissingRclone::MissingRclone(const ViewEnv& env, AppModel& app, QWidget* parent) : QWidget(parent), m_app(app)
{
    setObjectName(QStringLiteral("missingRclone"));
    choose = [this](const QString& startingAt) {
        return Pickers::chooseFile(startingAt, QStringLiteral("Use"), window());
    };
    const Face shown = face();
    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);
    CapsButton::Look pick{QStringLiteral("Choose rclone"), QStringLiteral("terminal")};
    pick.help = QStringLiteral("Pick the rclone program on this computer.");
    auto* pickButton = new CapsButton(env, pick, actions);
    pickButton->setObjectName(QStringLiteral("chooseRclone"));
    CapsButton::Look again{QStringLiteral("Check again"), QStringLiteral("arrow.clockwise")};
    again.help = QStringLiteral("Look for rclone again.");
    auto* againButton = new CapsButton(env, again, actions);
    againButton->setObjectName(QStringLiteral("checkAgain"));
    row->addWidget(pickButton);
    row->addWidget(againButton);
    connect(pickButton, &CapsButton::clicked, this, &MissingRclone::chooseRclone);
    connect(againButton, &CapsButton::clicked, this, &MissingRclone::checkAgain);

    m_notice = new Notice(shown.text, shown.problem, shown.icon, actions, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_notice);
}

void MissingRclone::chooseRclone()
{
    const std::optional<QUrl> picked = choose(pickerStart());
    if (!picked)
        return;
    m_app.tasks().start(useChosen(m_app, picked->toLocalFile()));
}

void MissingRclone::checkAgain()
{
    m_app.tasks().start(lookAgain(m_app));
}

} // namespace Ferrow
