/*
 * Builds the notice that stands in the remote panel while rclone is missing, and rebuilds it as
 * the updater moves on. The two static face functions turn a state into plain data (sentence,
 * icon, which buttons), and refresh compares that data with what is on show, replacing the notice
 * only when it differs. The buttons lead to download, chooseRclone and checkAgain. The last two
 * start coroutines on the app's task runner, and the panel hears of their outcome only through
 * AppModel::changed, which calls refresh again.
 */
#include "Ferrow/Window/MissingRclone.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Services/Pickers.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

namespace Ferrow {

namespace {

// The path is taken by value so that the coroutine's own frame holds it; a reference to the
// caller's string could dangle once the coroutine suspends.
QCoro::Task<void> useChosen(AppModel& app, QString path)
{
    co_await app.choose(std::move(path));
}

QCoro::Task<void> lookAgain(AppModel& app)
{
    // The search has to finish before the remotes are read again, since reading them depends on
    // the rclone it settles on.
    co_await app.discover();
    co_await app.reloadRemotes(false, {});
}

// The notice's buttons side by side, 18 apart, while the width holds them; on a narrower panel as
// many as fit stand on each line, every line centred, so that none is squeezed below its title.
class ButtonLines final : public ItemListLayout {
public:
    static constexpr int across = 18;
    static constexpr int down = 12;

    explicit ButtonLines(QWidget* parent) : ItemListLayout(parent) {}

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of the same line breaking that setGeometry uses, so the height promised and the
    // height taken agree for a given width.
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override
    {
        // The wish is a single line: all widths plus a gap before each button but the first, and
        // the height of the tallest.
        int width = 0;
        int height = 0;
        for (const QLayoutItem* item : items()) {
            width += item->sizeHint().width() + (width > 0 ? across : 0);
            height = std::max(height, item->sizeHint().height());
        }
        return QSize(width, height);
    }
    QSize minimumSize() const override
    {
        // No narrower than the widest button, which cannot be broken; the height is what the lines
        // take at that width.
        int width = 0;
        for (const QLayoutItem* item : items())
            width = std::max(width, item->sizeHint().width());
        return QSize(width, heightForWidth(width));
    }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        place(rect, true);
    }

private:
    // Lays the buttons out in lines inside `rect` (moving them when `move`) and gives the height taken.
    int place(const QRect& rect, bool move) const
    {
        // For buttons 150, 130 and 120 wide and 30 high in a width of 300: the first two take 150
        // + 18 + 130 = 298, a third would make 436, so it starts a new line. The height is 30 + 12
        // + 30 = 72, and the first line starts 1 point in.
        int y = rect.top();
        qsizetype first = 0;
        while (first < items().size()) {
            qsizetype end = first;
            int lineWidth = 0;
            int lineHeight = 0;
            while (end < items().size()) {
                const QSize size = items().at(end)->sizeHint();
                const int wider = lineWidth + (end > first ? across : 0) + size.width();
                // The first button of a line is taken even when it is wider than the rectangle;
                // without that test the line would stay empty and the outer loop would never end.
                if (end > first && wider > rect.width())
                    break;
                lineWidth = wider;
                lineHeight = std::max(lineHeight, size.height());
                ++end;
            }
            if (move) {
                // A line wider than the rectangle starts at its left edge instead of at a negative
                // offset.
                int x = rect.left() + std::max(0, (rect.width() - lineWidth) / 2);
                for (qsizetype n = first; n < end; ++n) {
                    const QSize size = items().at(n)->sizeHint();
                    items().at(n)->setGeometry(QRect(QPoint(x, y + (lineHeight - size.height()) / 2), size));
                    x += size.width() + across;
                }
            }
            // The gap is added only when another line follows, so the height ends with the last
            // button.
            y += lineHeight + (end < items().size() ? down : 0);
            first = end;
        }
        return y - rect.top();
    }
};

} // namespace

MissingRclone::Face MissingRclone::face()
{
    // With no updater there is nothing to download from, so the last field stays false.
    return {QStringLiteral("rclone was not found on this computer."), true,
            QStringLiteral("exclamationmark.triangle.fill"), true, false};
}

QString MissingRclone::pickerStart()
{
    // When a program is found, its full path is returned, not just its folder.
    const QString found = QStandardPaths::findExecutable(QStringLiteral("rclone"));
    return found.isEmpty() ? QStringLiteral("/usr/bin/rclone") : found;
}

MissingRclone::Face MissingRclone::face(const RcloneKit::UpdateState& state, bool automatic, bool canDownload)
{
    using Kind = RcloneKit::UpdateState::Kind;
    const QString arrow = QStringLiteral("arrow.down.circle");
    const QString warning = QStringLiteral("exclamationmark.triangle.fill");
    // Starts as the calm, busy face without buttons; the states that are still working keep it,
    // and the others replace it below.
    Face face{UpdateText::missingLine(state, automatic), false, arrow, false, false};
    switch (state.kind()) {
    case Kind::downloading:
        // An absent or non-finite fraction leaves the sentence without a figure.
        if (state.fraction() && std::isfinite(*state.fraction()))
            face.text += u' ' + QString::number(UpdateText::percent(*state.fraction())) + u'%';
        break;
    case Kind::waiting:
    case Kind::verifying:
    case Kind::installing:
    case Kind::checking:
        break;
    case Kind::current:
        // Under automatic updating this state keeps the busy face; otherwise the user has to act,
        // so it becomes a problem with buttons.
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
        // Both kinds of failure offer the buttons; only the icon and the problem look depend on
        // whether a retry comes soon.
        face = {face.text, !soon, soon ? arrow : warning, true, false};
        break;
    }
    }
    // Decided last, so that a face without buttons can never offer the download.
    face.download = face.buttons && canDownload;
    return face;
}

MissingRclone::MissingRclone(const ViewEnv& env, AppModel& app, QWidget* parent)
    : QWidget(parent), m_env(env), m_app(app)
{
    setObjectName(QStringLiteral("missingRclone"));
    // The window is looked up at each call, not now, when the panel may not yet have been placed
    // in one.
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
    // The first call always builds, because an empty m_shown equals no face. Later, a change that
    // leaves the face as it was keeps the present buttons in place.
    if (m_shown == shown)
        return;
    m_shown = shown;
    QWidget* actions = nullptr;
    if (shown.buttons) {
        actions = new QWidget;
        auto* row = new ButtonLines(actions);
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
        // Deletion waits for the event loop, as this may run while a signal of one of the old
        // notice's own buttons is still being delivered.
        m_notice->deleteLater();
    } else {
        layout()->addWidget(notice);
    }
    m_notice = notice;
}

void MissingRclone::download()
{
    // The updater is asked for again at the click instead of being kept from the time the button
    // was made.
    if (UpdateModel* updates = m_app.updates())
        updates->checkNow();
}

void MissingRclone::chooseRclone()
{
    // No value means that no file was picked, and everything stays as it was.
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
