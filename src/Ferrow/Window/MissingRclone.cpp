#include "Ferrow/Window/MissingRclone.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Services/Pickers.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QStandardPaths>
#include <cmath>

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

MissingRclone::Face MissingRclone::face(const RcloneKit::UpdateState& state, bool automatic, bool canDownload)
{
    using Kind = RcloneKit::UpdateState::Kind;
    const QString arrow = QStringLiteral("arrow.down.circle");
    const QString warning = QStringLiteral("exclamationmark.triangle.fill");
    Face face{UpdateText::missingLine(state, automatic), false, arrow, false, false};
    switch (state.kind()) {
    case Kind::downloading:
        if (state.fraction() && std::isfinite(*state.fraction()))
            face.text += u' ' + QString::number(UpdateText::percent(*state.fraction())) + u'%';
        break;
    case Kind::waiting:
    case Kind::verifying:
    case Kind::installing:
    case Kind::checking:
        break;
    case Kind::current:
        if (!automatic)
            face = {face.text, true, warning, true, false};
        break;
    case Kind::upToDate:
    case Kind::installed:
        face = {face.text, true, warning, true, false};
        break;
    case Kind::failed: {
        // The updater tries again by itself after the failures of class soon: no problem look.
        const bool soon = state.failure()->retry() == RcloneKit::UpdateFailure::Retry::soon;
        face = {face.text, !soon, soon ? arrow : warning, true, false};
        break;
    }
    }
    face.download = face.buttons && canDownload;
    return face;
}

MissingRclone::MissingRclone(const ViewEnv& env, AppModel& app, QWidget* parent)
    : QWidget(parent), m_env(env), m_app(app)
{
    setObjectName(QStringLiteral("missingRclone"));
    choose = [this](const QString& startingAt) {
        return Pickers::chooseFile(startingAt, QStringLiteral("Use"), window());
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    refresh();
    connect(&m_app, &AppModel::changed, this, &MissingRclone::refresh);
}

void MissingRclone::refresh()
{
    const UpdateModel* updates = m_app.updates();
    const Face shown = updates ? face(updates->state(), updates->isAutomatic(), true) : face();
    if (m_shown == shown)
        return;
    m_shown = shown;
    QWidget* actions = nullptr;
    if (shown.buttons) {
        actions = new QWidget;
        auto* row = new QHBoxLayout(actions);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(18);
        if (shown.download) {
            CapsButton::Look get{QStringLiteral("Download rclone"), QStringLiteral("arrow.down.circle")};
            get.emphasis = true;
            get.help =
                QStringLiteral("Download rclone from rclone.org, the rclone project's site, and keep it up "
                               "to date after that.");
            auto* getButton = new CapsButton(m_env, get, actions);
            getButton->setObjectName(QStringLiteral("downloadRclone"));
            row->addWidget(getButton);
            connect(getButton, &CapsButton::clicked, this, &MissingRclone::download);
        }
        CapsButton::Look pick{QStringLiteral("Choose rclone"), QStringLiteral("terminal")};
        pick.help = QStringLiteral("Pick the rclone program on this computer.");
        auto* pickButton = new CapsButton(m_env, pick, actions);
        pickButton->setObjectName(QStringLiteral("chooseRclone"));
        CapsButton::Look again{QStringLiteral("Check again"), QStringLiteral("arrow.clockwise")};
        again.help = QStringLiteral("Look for rclone again.");
        auto* againButton = new CapsButton(m_env, again, actions);
        againButton->setObjectName(QStringLiteral("checkAgain"));
        row->addWidget(pickButton);
        row->addWidget(againButton);
        connect(pickButton, &CapsButton::clicked, this, &MissingRclone::chooseRclone);
        connect(againButton, &CapsButton::clicked, this, &MissingRclone::checkAgain);
    }
    auto* notice = new Notice(shown.text, shown.problem, shown.icon, actions, this);
    if (m_notice) {
        layout()->replaceWidget(m_notice, notice);
        m_notice->deleteLater();
    } else {
        layout()->addWidget(notice);
    }
    m_notice = notice;
}

void MissingRclone::download()
{
    if (UpdateModel* updates = m_app.updates())
        updates->checkNow();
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
