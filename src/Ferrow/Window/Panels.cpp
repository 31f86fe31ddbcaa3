/*
 * Draws the two browser panels: a frame with a title strip, and below it the folder form or, on
 * the remote side, one of the forms that replace it. Model signals drive the display:
 * RemotePanel::refresh picks a form from the models and then sets the stack, title and frame,
 * while PanelFoot::follow brings the filter and summary up to date. Typing in the filter goes the
 * other way, into the BrowserModel. BrowserPanel keeps the wish to be active apart from the active
 * look it shows, and each derived constructor must finish with refresh, once its parts exist.
 */
#include "Ferrow/Window/Panels.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Brand/ServiceMark.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/AccountStatusPage.h"
#include "Ferrow/BrowserViews/PathBar.h"
#include "Ferrow/Window/MissingRclone.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QPainter>
#include <QStackedWidget>
#include <algorithm>
#include <cmath>

using namespace RcloneKit;

namespace Ferrow {

namespace {

constexpr int titleHeight = 46;
constexpr int footHeight = 58;
constexpr int footMargin = 18;
constexpr int footGap = 12;
// The filter's width stays between these two bounds; fitFilter picks the value for the panel's
// present width.
constexpr int filterLeast = 100;
constexpr int filterMost = 156;

// The remote panel's forms, of which the one on show alone asks for room: the no-rclone form's buttons
// must not keep the folder form of a narrow window wider than its partner.
class FormStack final : public QStackedWidget {
public:
    explicit FormStack(QWidget* parent) : QStackedWidget(parent)
    {
        // Both hints follow the current form, so the layout around the stack has to be told to
        // read them again when the form changes.
        connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
    }
    QSize sizeHint() const override
    {
        // An empty stack has no current form and falls back to Qt's own hint.
        return currentWidget() ? currentWidget()->sizeHint() : QStackedWidget::sizeHint();
    }
    QSize minimumSizeHint() const override
    {
        return currentWidget() ? currentWidget()->minimumSizeHint() : QStackedWidget::minimumSizeHint();
    }
};

// The summary of the foot: the first candidate that fits its width on one line, else the last, over
// two lines where one cannot hold it, so that a narrow panel still shows its count whole.
class FootSummary final : public QWidget {
public:
    explicit FootSummary(BrowserModel& browser, QWidget* parent) : QWidget(parent), m_browser(browser)
    {
        // The summary takes up the width the filter leaves, which is what lets a longer candidate
        // appear in a wide panel.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    // A folder that could not be listed has no items to count; its failure says what happened. One
    // still being listed for the first time has no count yet: "0 items" under its loading sign would
    // be untrue for the seconds a big folder takes.
    bool counts() const
    {
        // A reload that still has rows on show keeps its count; only loading with no visible rows
        // hides it.
        const BrowserModel::Phase::Kind kind = m_browser.phase().kind;
        return kind != BrowserModel::Phase::Kind::failed &&
               !(kind == BrowserModel::Phase::Kind::loading && m_browser.visible().isEmpty());
    }

    // Ordered from the fullest text to the shortest and never empty, so callers may take last()
    // without a check. With nothing to count, the one entry is an empty string.
    QStringList candidates() const
    {
        if (!counts())
            return {QString()};
        QStringList texts;
        if (const auto withSpace = m_browser.summaryWithSpace())
            texts.append(*withSpace);
        texts.append(m_browser.summary());
        texts.append(m_browser.summaryShort());
        texts.append(m_browser.summaryShortest());
        return texts;
    }

    QString shown() const
    {
        // If the candidates measure 240, 150, 90 and 60 and the width is 100, the third is shown.
        // At a width of 50 none fits, and the last is returned for paintEvent to set over two
        // lines.
        const QStringList texts = candidates();
        for (const QString& text : texts)
            if (BrandText::measure(text, font15()).width() <= width())
                return text;
        return texts.last();
    }

    QSize sizeHint() const override
    {
        // Asks for the plain summary's width, not that of the text with the space, so the longer
        // one shows only where there is width to spare. Fractions are rounded up, as a lost part
        // of a point would make the text no longer fit.
        const QSizeF size = BrandText::measure(counts() ? m_browser.summary() : QString(), font15());
        return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
    }
    // The shortest summary on one line.
    int oneLine() const { return int(std::ceil(BrandText::measure(candidates().last(), font15()).width())); }
    // Room for the shortest summary on at most two lines, so that a count such as "100,000 items" is
    // never cut.
    QSize minimumSizeHint() const override
    {
        const QString shortest = candidates().last();
        // Measuring each possible break is repeated only when the text changes. The test for a
        // negative m_least is needed for the first call with an empty text, which already equals
        // the initial m_leastFor.
        if (shortest != m_leastFor || m_least < 0) {
            m_leastFor = shortest;
            m_least = twoLineWidth(shortest);
        }
        const QFontMetricsF metrics(font15());
        // The height holds two lines even when one is enough, so the foot's layout does not depend
        // on which candidate is shown.
        return QSize(std::max(40, m_least), int(std::ceil(metrics.height() + metrics.lineSpacing())));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        BrandText::draw(painter, rect(), kept(shown()), font15(), Palette::textSecondary(),
                        Qt::AlignLeft | Qt::AlignVCenter, 2, Cut::end);
    }

private:
    static QFont font15() { return Fonts::face(Fonts::Face::latoRegular, 15); }
    // `text` with each amount held to its unit ("8.02 GB"), so that a second line never starts with
    // a unit alone; a text with no other place to break keeps its one.
    static QString kept(const QString& text)
    {
        QString out = text;
        // Starts at the second character and stops before the last, so both neighbours exist. In
        // "12 items, 8.02 GB free" the spaces after 12 and 8.02 become non-breaking, which leaves
        // two places to break.
        for (qsizetype at = 1; at + 1 < out.size(); ++at)
            if (out.at(at) == u' ' && out.at(at - 1).isDigit() && out.at(at + 1).isLetter())
                out[at] = QChar::Nbsp;
        // In "100,000 items" the only space would be bound, and the text could not go over two
        // lines; the original is returned instead.
        return out.contains(u' ') ? out : text;
    }
    // The least width that holds `text` on two lines broken between its words.
    static int twoLineWidth(const QString& text)
    {
        const QStringList words = kept(text).split(u' ');
        // The whole text on one line is the upper bound, and the answer for a single word. With
        // words 60, 55 and 30 wide and spaces of 4, that is 153; breaking after the first gives
        // max(60, 89) = 89, after the second max(119, 30) = 119, so the result is 89.
        qreal least = BrandText::advance(text, font15());
        for (qsizetype cut = 1; cut < words.size(); ++cut)
            least = std::min(least, std::max(BrandText::advance(words.mid(0, cut).join(u' '), font15()),
                                             BrandText::advance(words.mid(cut).join(u' '), font15())));
        return int(std::ceil(least));
    }

    BrowserModel& m_browser;
    // Cache of minimumSizeHint, mutable because that method is const: the text last measured and
    // its two-line width, -1 before the first measurement.
    mutable QString m_leastFor;
    mutable int m_least = -1;
};

// The title of a panel with a heading: the remote's mark and the heading, cut in the middle.
QWidget* headingRow(const ViewEnv& env, const PanelTitle::Look& look, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const CloudHeading& heading = *look.heading;
    // While the remote's facts are not known the mark is made from its type alone; showLook
    // rebuilds the row when they arrive, because they are part of the look.
    ServiceMark::Remote mark{heading.remote.type, look.facts ? look.facts->provider : std::nullopt,
                             look.facts ? look.facts->vendor : std::nullopt};
    layout->addWidget(new ServiceMark(env, mark, 19, row), 0, Qt::AlignVCenter);
    auto* title = new BrandLabel(heading.title,
                                 {Fonts::face(Fonts::Face::latoBold, 13),
                                  look.active ? Palette::text() : Palette::textTertiary(), 1, Cut::middle},
                                 row);
    title->setObjectName(QStringLiteral("panelHeading"));
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The low minimum lets a long heading be cut in the middle instead of holding the whole panel
    // wide.
    title->setMinimumWidth(24);
    layout->addWidget(title, 1);
    if (env.tips) {
        // The text is copied into the closure, which is called later, when the look passed in may
        // be gone.
        const QString tip = heading.tip;
        env.tips->attach(*row, [tip] { return std::optional<TipText>(TipText{tip, std::nullopt}); });
    }
    return row;
}

} // namespace

PanelTitle::PanelTitle(const ViewEnv& env, QWidget* parent) : QWidget(parent), m_env(env)
{
    setFixedHeight(titleHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Has to be the layout's first item and keep its QHBoxLayout: showLook finds both by position
    // and cast.
    auto* strip = new QWidget(this);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(0);
    layout->addWidget(strip, 1);
    layout->addWidget(new Hairline(false, this));
}

void PanelTitle::showLook(const Look& look)
{
    // Callers may pass the look at every model change; the content is rebuilt only when a field
    // differs. An empty m_shown makes the first call build.
    m_look = look;
    if (m_shown == look)
        return;
    m_shown = look;
    auto* strip = layout()->itemAt(0)->widget();
    auto* row = static_cast<QHBoxLayout*>(strip->layout());
    if (m_content) {
        row->removeWidget(m_content);
        delete m_content;
    }
    // Once the content is out, what can remain is the stretch that follows an eyebrow. Left in,
    // such stretches would pile up and take width from a heading.
    while (row->count() > 0)
        delete row->takeAt(0);
    if (look.heading)
        m_content = headingRow(m_env, look, strip);
    else
        m_content = new Eyebrow(look.text, look.active ? Palette::text() : Palette::textTertiary(), look.icon,
                                std::nullopt, strip);
    // A heading gets the whole strip so that its title has room; an eyebrow keeps its own width
    // and is held to the left by the stretch after it.
    row->addWidget(m_content, look.heading ? 1 : 0, Qt::AlignVCenter);
    if (!look.heading)
        row->addStretch(1);
    setAccessibleName(shownText());
    // Tells assistive technology what is otherwise shown by colour alone.
    setAccessibleDescription(look.active ? QStringLiteral("active") : QString());
}

QString PanelTitle::shownText() const
{
    return m_look.heading ? m_look.heading->title : m_look.text;
}

PanelFoot::PanelFoot(const ViewEnv& env, BrowserModel& browser, QWidget* parent)
    : QWidget(parent), m_browser(browser)
{
    setFixedHeight(footHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(footMargin, 0, footMargin, 0);
    // The counts stretch, so this is only the least gap before the filter: small enough for a
    // 1001-point window to hold both panels beside the sidebar and the status panel.
    row->setSpacing(footGap);
    m_summary = new FootSummary(browser, this);
    m_summary->setObjectName(QStringLiteral("footSummary"));
    row->addWidget(m_summary, 1);
    BrandField::Look look{QStringLiteral("Filter"), QStringLiteral("magnifyingglass")};
    look.help = QStringLiteral("Show only the names that contain what you type.");
    look.keys = tipKeys(QKeySequence(Qt::CTRL | Qt::Key_F));
    m_filter = new BrandField(env, look, browser.filter(), this);
    m_filter->setObjectName(QStringLiteral("filterField"));
    m_filter->setMinimumWidth(filterLeast);
    m_filter->setMaximumWidth(filterMost);
    m_filter->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(m_filter, 0, Qt::AlignVCenter);
    // Typing goes straight to the model. When the model's signals lead back to follow, the texts
    // are equal and the field is not rewritten under the typist.
    connect(m_filter, &BrandField::textEdited, this,
            [this](const QString& text) { m_browser.setFilter(text); });
    connect(&browser, &BrowserModel::changed, this, &PanelFoot::follow);
    connect(&browser, &BrowserModel::rowsChanged, this, &PanelFoot::follow);
    // Fills in the first accessible name, size hints and filter width without waiting for a
    // signal.
    follow();
}

void PanelFoot::follow()
{
    // Covers a filter changed elsewhere, in the model; equal texts are left alone.
    if (m_filter->text() != m_browser.filter())
        m_filter->setText(m_browser.filter());
    m_filter->setFocusRequest(m_browser.focusFilterRequest());
    m_summary->setAccessibleName(shownSummary());
    const QSize hint = m_summary->sizeHint();
    const QSize minimum = m_summary->minimumSizeHint();
    // The stored sizes start out invalid, so the first call always differs and fits the filter.
    if (hint != m_summaryHint || minimum != m_summaryMinimum) {
        m_summaryHint = hint;
        m_summaryMinimum = minimum;
        m_summary->updateGeometry();
        fitFilter();
    }
    // Repaints every time, since the figures can change while both hints stay the same.
    m_summary->update();
}

void PanelFoot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitFilter();
}

void PanelFoot::fitFilter()
{
    // With a shortest summary 90 wide, a foot of 260 leaves 260 - 36 - 12 - 90 = 122 for the
    // filter. A foot of 300 leaves 162, held to 156; one of 200 leaves 22, raised to 100, and the
    // summary then goes over two lines.
    const int room = width() - 2 * footMargin - footGap - static_cast<FootSummary*>(m_summary)->oneLine();
    m_filter->setMaximumWidth(std::clamp(room, filterLeast, filterMost));
}

QString PanelFoot::shownSummary() const
{
    // The member is declared as a plain QWidget because FootSummary is local to this source; the
    // constructor puts nothing else there, which makes the cast valid.
    return static_cast<FootSummary*>(m_summary)->shown();
}

FolderPanel::FolderPanel(const ViewEnv& env, BrowserModel& browser, const FileListMaker& list,
                         PanelActions& actions, std::function<void()> activate, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("folderPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The filter lives in the foot, not in the path bar.
    m_pathBar = new PathBar(browser, env, this);
    column->addWidget(m_pathBar);
    m_list = list(env, browser, actions, std::move(activate));
    // The maker is given no parent, so the panel takes the list as its child here and with that
    // its ownership.
    m_list->setParent(this);
    // Every part of the window that assistive technology reaches has a name, the table's header too.
    for (auto* header : m_list->findChildren<QHeaderView*>())
        if (header->accessibleName().isEmpty())
            header->setAccessibleName(QStringLiteral("Columns"));
    column->addWidget(m_list, 1);
    column->addWidget(new Hairline(false, this));
    m_foot = new PanelFoot(env, browser, this);
    column->addWidget(m_foot);
    setAutoFillBackground(false);
}

// Builds only the frame and the title. The derived constructors add the body and call refresh
// themselves, because it is pure virtual and cannot be called from here.
BrowserPanel::BrowserPanel(const ViewEnv& env, AppModel& app, BrowserModel& browser, QWidget* parent)
    : QWidget(parent), m_env(env), m_app(app), m_browser(browser)
{
    auto* column = new QVBoxLayout(this);
    // The frame's band: on three sides, none at the top, where a rule is laid over the content.
    column->setContentsMargins(2, 0, 2, 2);
    column->setSpacing(0);
    m_title = new PanelTitle(env, this);
    column->addWidget(m_title);
    // Not part of the layout: it lies over the top of the title, resizeEvent gives it its place,
    // and mouse events pass through to what is beneath.
    m_topRule = new QWidget(this);
    m_topRule->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_topRule->setAutoFillBackground(true);
    m_topRule->setFixedHeight(2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void BrowserPanel::setActive(bool active)
{
    if (m_active == active)
        return;
    // Stored before refresh, which reads it to decide what the frame and the title show.
    m_active = active;
    refresh();
}

void BrowserPanel::setShownActive(bool active)
{
    m_shownActive = active;
    QPalette p = m_topRule->palette();
    p.setColor(QPalette::Window, active ? Palette::accent() : QColor(Qt::transparent));
    m_topRule->setPalette(p);
    m_topRule->setVisible(active);
    // The body is added after the rule and would otherwise be stacked above it.
    m_topRule->raise();
    update();
}

void BrowserPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The band is what remains of the first fill after the second covers the inside: in a panel of
    // 400 by 300 the inner fill starts at x = 2 and is 396 wide and 298 high. An inactive panel
    // gets the same colour twice, so no band is seen.
    painter.fillRect(rect(), m_shownActive ? Palette::accent() : Palette::void_());
    painter.fillRect(rect().adjusted(2, 0, -2, -2), Palette::void_());
}

void BrowserPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The rule follows the width by hand, as no layout does it.
    m_topRule->setGeometry(0, 0, width(), 2);
    m_topRule->raise();
}

LocalPanel::LocalPanel(const ViewEnv& env, AppModel& app, BrowserModel& browser, const FileListMaker& list,
                       PanelActions& actions, std::function<void()> activate, QWidget* parent)
    : BrowserPanel(env, app, browser, parent)
{
    setObjectName(QStringLiteral("localPanel"));
    setAccessibleName(QStringLiteral("Local"));
    m_folder = new FolderPanel(env, browser, list, actions, std::move(activate), this);
    layout()->addWidget(m_folder);
    refresh();
}

void LocalPanel::refresh()
{
    // This side has no remote, so it passes neither heading nor facts and the title is always the
    // eyebrow.
    m_title->showLook(
        {QStringLiteral("Local"), QStringLiteral("internaldrive"), m_active, std::nullopt, std::nullopt});
    setShownActive(m_active);
}

// The order of the tests is the order of precedence: a missing rclone hides an error left from
// reading the remotes, and both hide an account page.
RemotePanel::Form RemotePanel::formOf(const AppModel& app, const BrowserModel& browser)
{
    if (app.phase() == AppModel::Phase::noRclone)
        return Form::noRclone;
    // An error while remotes are still known does not take the folders away; it fills the panel
    // only when there is nothing else to show.
    if (app.remotesError() && app.remotes().isEmpty())
        return Form::error;
    // The locked notice waits until the app is ready and neither loading nor asking for the
    // password, so it does not appear behind a prompt or flash up during a load.
    if (!app.passwordPrompt() && app.remotes().isEmpty() && !app.loadingRemotes() &&
        app.phase() == AppModel::Phase::ready && app.isLocked())
        return Form::locked;
    // Comes after the failures, as an account's page is of use only when the remotes can be
    // reached.
    if (browser.statusAccount())
        return Form::account;
    return Form::folder;
}

RemotePanel::RemotePanel(const ViewEnv& env, AppModel& app, BrowserModel& browser, const FileListMaker& list,
                         PanelActions& actions, std::function<void()> activate, QWidget* parent)
    : BrowserPanel(env, app, browser, parent)
{
    setObjectName(QStringLiteral("remotePanel"));
    setAccessibleName(QStringLiteral("Cloud"));
    m_stack = new FormStack(this);
    m_missing = new MissingRclone(env, app, m_stack);

    CapsButton::Look tryAgain{QStringLiteral("Try again"), QStringLiteral("arrow.clockwise"), true};
    tryAgain.help = QStringLiteral("Try once more.");
    auto* tryButton = new CapsButton(env, tryAgain);
    tryButton->setObjectName(QStringLiteral("tryAgain"));
    connect(tryButton, &CapsButton::clicked, this,
            [this] { m_app.tasks().start(m_app.reloadRemotes(false, {})); });
    m_error =
        new Notice(QString(), true, QStringLiteral("exclamationmark.triangle.fill"), tryButton, m_stack);
    m_error->setObjectName(QStringLiteral("remotesError"));

    CapsButton::Look enter{QStringLiteral("Enter password"), QStringLiteral("lock.open"), true};
    enter.help = QStringLiteral("Type the password of the rclone configuration.");
    auto* enterButton = new CapsButton(env, enter);
    enterButton->setObjectName(QStringLiteral("enterPassword"));
    connect(enterButton, &CapsButton::clicked, this, [this] {
        // While the app is already asking for a needed password, another click does not start a
        // second request.
        if (m_app.passwordPrompt() != AppModel::PasswordPrompt::needed)
            m_app.askForConfigPassword(false);
    });
    m_locked = new Notice(QStringLiteral("The rclone configuration is locked with a password."), false,
                          QStringLiteral("lock"), enterButton, m_stack);
    m_locked->setObjectName(QStringLiteral("lockedNotice"));

    // Stays empty until the window gives the account page, which needs the sidebar's view of the model.
    m_account = new QWidget(m_stack);
    m_account->setObjectName(QStringLiteral("accountPage"));

    m_folder = new FolderPanel(env, browser, list, actions, std::move(activate), m_stack);
    // The order must match the enumerators of Form, because refresh uses the form's number as the
    // stack index: noRclone is 0 and folder is 4.
    for (QWidget* form : {static_cast<QWidget*>(m_missing), static_cast<QWidget*>(m_error),
                          static_cast<QWidget*>(m_locked), m_account, static_cast<QWidget*>(m_folder)})
        m_stack->addWidget(form);
    layout()->addWidget(m_stack);

    // Both models take part in formOf, so a change in either can switch the form.
    connect(&app, &AppModel::changed, this, &RemotePanel::refresh);
    connect(&browser, &BrowserModel::changed, this, &RemotePanel::refresh);
    refresh();
}

void RemotePanel::setAccountPage(AccountStatusView* page)
{
    // The index is read before the removal and used again for the page; at any other place the
    // forms after it would no longer match their numbers in Form.
    const int at = m_stack->indexOf(m_account);
    m_stack->removeWidget(m_account);
    m_account->deleteLater();
    // From now on both members point to the page: m_account as the stack's entry, m_page with the
    // type that refresh needs. A later call therefore removes and deletes the page given before.
    m_account = page;
    m_page = page;
    m_stack->insertWidget(at, page);
    // Taking a widget out of the stack can change which one is current, so the form is chosen
    // afresh.
    refresh();
}

QWidget* RemotePanel::shownContent() const
{
    return m_stack->currentWidget();
}

void RemotePanel::refresh()
{
    // The chosen form gets its content before the stack turns to it, so it never appears with the
    // text of an earlier state.
    m_form = formOf(m_app, m_browser);
    if (m_form == Form::error)
        m_error->label()->setText(m_app.remotesError().value_or(QString()));
    // The account form can be chosen before setAccountPage was called; the empty placeholder is
    // shown then.
    if (m_form == Form::account && m_page)
        m_page->refresh();
    m_stack->setCurrentIndex(int(m_form));
    // An open account page makes the frame and the title look inactive while m_active stays true,
    // so closing the page brings the active look back without another setActive.
    const bool shown = m_active && !m_browser.statusAccount();
    const auto heading = CloudHeading::of(m_browser.location(), m_browser.statusAccount(), m_app);
    std::optional<RemoteFacts> facts;
    if (heading) {
        // A remote without an entry leaves the facts empty, which headingRow accepts.
        const auto found = m_app.facts().constFind(heading->remote.name);
        if (found != m_app.facts().cend())
            facts = *found;
    }
    m_title->showLook({QStringLiteral("Cloud"), QStringLiteral("cloud"), shown, heading, facts});
    setShownActive(shown);
}

} // namespace Ferrow
