/*
 * Keeps the speed-test controls in step with the tuning model and the settings. Both report
 * changes to `refresh`, which gathers what would be shown, compares it with the last time in
 * `m_shown` and stops early when nothing differs. When only the progress of a running test moved,
 * the running panel is asked to follow; otherwise the panel and the list are rebuilt, and the
 * button too if its look changed. The column has a fixed order that the insert positions in
 * `refresh` rely on.
 */
#include "Ferrow/Tuning/TuneSection.h"

#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Counter.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Tuning/SpeedRowView.h"
#include "Ferrow/Tuning/TuneModel.h"
#include "Ferrow/Tuning/TuneRunning.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

// The one optional reason does two jobs: its absence enables the button, its presence is shown as
// why the button is off.
CapsButton::Look tuneLook(const std::optional<QString>& whyNot)
{
    CapsButton::Look look;
    look.title = u"Tune"_s;
    look.icon = u"speedometer"_s;
    look.emphasis = true;
    look.enabled = !whyNot;
    look.help =
        u"Tests each kind of remote in the folder you last opened on it, the open one first. Each kind "
        u"gets its own numbers, used at once. The test files are deleted afterwards."_s;
    look.whyOff = whyNot;
    return look;
}

CapsButton::Look cancelLook()
{
    CapsButton::Look look;
    look.title = u"Cancel"_s;
    look.icon = u"xmark"_s;
    look.help = u"Stop the test now. Its files are deleted. Kinds already tested keep their numbers."_s;
    return look;
}

} // namespace

// The heading and the counter take places 0 and 1 of the column for good; `refresh` puts the
// button row at 2, the running panel at 3 and the list at the end.
TuneSection::TuneSection(const ViewEnv& env, TuneModel& tune, QWidget* parent)
    : QWidget(parent), m_env(env), m_tune(tune)
{
    setObjectName(u"tuneSection"_s);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);
    m_column->addWidget(
        new Eyebrow(u"Speed test"_s, Palette::textTertiary(), u"speedometer"_s, std::nullopt, this), 0,
        Qt::AlignLeft);
    AppSettings& settings = m_tune.host().settings();
    m_limit = new Counter(env,
                          {u"Data limit, GB"_s, 2, 100, 2, QString(),
                           u"The most each kind's test may send, in GB. It stops sooner when more files stop "
                           u"helping. A fast line needs more to be measured properly."_s},
                          settings.tuneLimitGB(), this);
    connect(m_limit, &Counter::edited, this,
            [this](int value) { m_tune.host().settings().setTuneLimitGB(value); });
    m_column->addWidget(m_limit);
    // The counter is set only for its own key, but any key leads to a refresh, which drops out by
    // itself when nothing shown has changed.
    connect(&settings, &AppSettings::changed, this, [this](const QString& key) {
        if (key == u"tuneLimitGB")
            m_limit->setValue(m_tune.host().settings().tuneLimitGB());
        refresh();
    });
    connect(&m_tune, &TuneModel::changed, this, &TuneSection::refresh);
    // `m_shown` is still empty here, so this first call always builds the button and the list.
    refresh();
}

// One button serves both actions, so the model's state at the moment of the press decides, not the
// button's title.
void TuneSection::press()
{
    if (m_tune.state().isRunning())
        m_tune.cancel();
    else
        m_tune.start();
}

void TuneSection::refresh()
{
    const bool running = m_tune.state().isRunning();
    const std::optional<QString> whyNot = running ? std::nullopt : m_tune.whyNot();
    const QList<TuneModel::Row> rows = m_tune.rows();
    // The root model tells of every change of the queue's figures; most change nothing shown here.
    Shown shown{m_tune.state(), whyNot, rows, m_tune.runningTitle()};
    if (m_shown == shown)
        return;
    // Compares the kind of state but not its progress, and must run before `shown` is moved away.
    // A fraction going from 0.4 to 0.5 makes `shown` differ yet leaves this true.
    const bool sameElse = m_shown && m_shown->whyNot == shown.whyNot && m_shown->rows == shown.rows &&
                          m_shown->title == shown.title && m_shown->state.kind == shown.state.kind;
    m_shown = std::move(shown);
    if (sameElse && running && m_running && m_running->follow(m_tune.state().progress))
        return;
    const CapsButton::Look look = running ? cancelLook() : tuneLook(whyNot);
    // The button is kept while its title, enabled state and reason stay the same, so a rebuild of
    // the panel or the list does not replace it.
    if (!m_button || m_button->look().title != look.title || m_button->look().enabled != look.enabled ||
        m_button->look().whyOff != look.whyOff) {
        // Later: the press that changed the look is still being delivered to the old button.
        if (m_buttonRow) {
            // Hidden at once because the deferred deletion leaves the old row in the column for a
            // while; a hidden widget takes no room there.
            m_buttonRow->hide();
            m_buttonRow->deleteLater();
        }
        m_buttonRow = new QWidget(this);
        auto* row = new QHBoxLayout(m_buttonRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(18);
        m_button = new CapsButton(m_env, look, m_buttonRow);
        m_button->setObjectName(u"tuneButton"_s);
        connect(m_button, &BrandControl::clicked, this, &TuneSection::press);
        row->addWidget(m_button);
        row->addStretch(1);
        m_column->insertWidget(2, m_buttonRow);
    }

    // Reached when the panel could not follow or the test has ended. Deleting it also takes it out
    // of the column.
    delete m_running;
    m_running = nullptr;
    if (running) {
        m_running = new TuneRunning(m_env, m_tune, m_tune.state().progress, this);
        m_column->insertWidget(3, m_running);
    }

    delete m_list;
    // The row views are children of the list widget and have just gone with it, so their pointers
    // must be dropped too.
    m_rows.clear();
    m_list = new QWidget(this);
    auto* list = new QVBoxLayout(m_list);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    for (const TuneModel::Row& row : rows) {
        auto* view = new SpeedRowView(m_env, row, m_list);
        list->addWidget(view);
        m_rows.append(view);
    }
    m_column->addWidget(m_list);
}

} // namespace Ferrow
