#include "Ferrow/BrowserViews/PathBar.h"

#include "Ferrow/Brand/BrandControl.h"
#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/FirstFit.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "RcloneKit/Util/Format.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>

namespace Ferrow {

using namespace RcloneKit;

std::optional<PathFold::Split> PathFold::split(const QList<RemoteLocation>& trail, int keepLast)
{
    const int head = trail.size() >= 2 && trail.at(1).sharedWithMe && trail.at(1).path.isEmpty() ? 2 : 1;
    if (keepLast <= 0 || head + keepLast >= trail.size())
        return std::nullopt;
    Split out;
    out.head = trail.mid(0, head);
    out.hidden = trail.mid(head, trail.size() - head - keepLast);
    out.tail = trail.mid(trail.size() - keepLast);
    return out;
}

QString PathFold::tip(qsizetype hidden)
{
    if (hidden == 1)
        return QStringLiteral("One more folder on the way here. Click to open it.");
    return Format::number(hidden) + QStringLiteral(" more folders on the way here. Click to open one.");
}

namespace {

// The "…" of a folded trail: a menu of the folders it hides.
class FoldButton final : public BrandControl {
public:
    FoldButton(const ViewEnv& env, QString tip, std::function<void(FoldButton&)> open,
               QWidget* parent = nullptr)
        : BrandControl(env, 0.97, parent), m_tip(std::move(tip)), m_open(std::move(open))
    {
        setFixedSize(36, 36);
        setAccessibleName(m_tip);
    }
    std::optional<TipText> tip() const override { return TipText{m_tip, std::nullopt, TipSide::below}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        applyPress(painter);
        painter.setFont(Fonts::face(Fonts::Face::latoBold, 15));
        painter.setPen(Palette::textSecondary());
        painter.drawText(rect(), Qt::AlignCenter, QString(QChar(0x2026)));
    }
    void activated() override
    {
        if (m_open && !env().isSnapshot)
            m_open(*this);
    }

private:
    QString m_tip;
    std::function<void(FoldButton&)> m_open;
};

BrandLabel* separator()
{
    auto* label = new BrandLabel(QStringLiteral("/"), {Fonts::face(Fonts::Face::latoRegular, 15),
                                                       Palette::textTertiary(), 1, Cut::none});
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

// One row of crumbs from the left. Each item gets its ideal width while the row has room; when it has
// not, the first crumbs give way first, down to their smallest, and the open folder's name last.
class CrumbRow final : public QWidget {
public:
    static constexpr int spacing = 8;

    void add(QWidget* item)
    {
        item->setParent(this);
        m_items.append(item);
    }
    QSize sizeHint() const override { return total(&CrumbRow::ideal); }
    QSize minimumSizeHint() const override { return total(&CrumbRow::least); }
    // The widths the items take in a row `width` wide.
    QList<int> widths(int width) const
    {
        QList<int> out;
        int excess = spacing * std::max<int>(0, int(m_items.size()) - 1) - width;
        for (const QWidget* item : m_items) {
            out.append(ideal(item).width());
            excess += out.last();
        }
        for (qsizetype i = 0; i < m_items.size() && excess > 0; ++i) {
            const int smallest = std::min(least(m_items[i]).width(), out[i]);
            const int cut = std::min(excess, out[i] - smallest);
            out[i] -= cut;
            excess -= cut;
        }
        // Narrower than every item at its smallest: the open folder's name is cut to what is left.
        if (excess > 0 && !out.isEmpty())
            out.last() = std::max(0, out.last() - excess);
        return out;
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const QList<int> sizes = widths(width());
        int x = 0;
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            const int h = std::min(height(), ideal(m_items[i]).height());
            m_items[i]->setGeometry(x, (height() - h) / 2, sizes[i], h);
            x += sizes[i] + spacing;
        }
    }

private:
    // What an item asks for, as a layout would read it: a fixed size counts as its ideal size.
    static QSize ideal(const QWidget* item)
    {
        QSize size = item->sizeHint();
        if (!size.isValid())
            size = item->minimumSize();
        return size.expandedTo(item->minimumSize()).boundedTo(item->maximumSize());
    }
    static QSize least(const QWidget* item)
    {
        QSize size = item->minimumSizeHint();
        if (!size.isValid())
            size = ideal(item);
        return size.expandedTo(item->minimumSize()).boundedTo(ideal(item));
    }
    QSize total(QSize (*measure)(const QWidget*)) const
    {
        QSize out(spacing * std::max<int>(0, int(m_items.size()) - 1), 0);
        for (const QWidget* item : m_items) {
            out.rwidth() += measure(item).width();
            out.setHeight(std::max(out.height(), ideal(item).height()));
        }
        return out;
    }

    QList<QWidget*> m_items;
};

QHBoxLayout* rowLayout(QWidget* widget)
{
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

} // namespace

PathBar::PathBar(BrowserModel& browser, const ViewEnv& env, QWidget* parent)
    : QWidget(parent), m_browser(browser), m_env(env)
{
    setFixedHeight(height);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 0, 18, 0);
    layout->setSpacing(18);

    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(2);
    struct Spec {
        const char* symbol;
        const char* label;
        const char* help;
        QKeySequence keys;
        std::function<void()> run;
    };
    const QList<Spec> specs{
        {"chevron.left", "Back", "Go back to the folder you were in before.",
         QKeySequence(Qt::ALT | Qt::Key_Left), [this] { m_browser.goBack(); }},
        {"chevron.right", "Forward", "Go forward again.", QKeySequence(Qt::ALT | Qt::Key_Right),
         [this] { m_browser.goForward(); }},
        {"chevron.up", "Enclosing folder", "Open the folder that this one is inside.",
         QKeySequence(Qt::ALT | Qt::Key_Up),
         [this] {
             if (!m_browser.location())
                 return;
             if (const auto parentPlace = m_browser.location()->parent())
                 m_browser.go(*parentPlace, true);
         }},
        {"arrow.clockwise", "Refresh", "Read this folder again, fresh from where it is.",
         QKeySequence(Qt::CTRL | Qt::Key_R),
         [this] {
             if (m_browser.location())
                 m_browser.load(*m_browser.location(), false);
         }},
    };
    for (const Spec& spec : specs) {
        IconButton::Look look;
        look.symbol = QString::fromUtf8(spec.symbol);
        look.label = QString::fromUtf8(spec.label);
        look.help = QString::fromUtf8(spec.help);
        look.keys = tipKeys(spec.keys);
        auto* button = new IconButton(env, look);
        connect(button, &BrandControl::clicked, this, spec.run);
        buttonRow->addWidget(button);
        m_buttons.append(button);
    }
    layout->addWidget(buttons);

    m_trail = new QWidget;
    m_trail->setMinimumHeight(36);
    // The trail takes what the bar leaves, down to nothing: its last row then shrinks and clips.
    m_trail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_trailLayout = new QHBoxLayout(m_trail);
    m_trailLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_trail, 1);
    if (env.tips)
        env.tips->attach(*m_trail, [] {
            return std::optional<TipText>(
                TipText{QStringLiteral("Click a folder to open it. Double-click to type a path."),
                        tipKeys(QKeySequence(Qt::CTRL | Qt::Key_L)), TipSide::below});
        });

    BrandField::Look fieldLook;
    fieldLook.prompt = browser.side() == BrowserModel::Side::local ? QStringLiteral("/folder")
                                                                   : QStringLiteral("remote:folder");
    fieldLook.autofocus = true;
    m_field = new BrandField(env, fieldLook);
    m_field->setVisible(false);
    layout->addWidget(m_field, 1);
    connect(m_field, &BrandField::submitted, this, [this] { m_browser.goToTyped(m_field->text()); });
    if (auto* line = m_field->findChild<QLineEdit*>())
        line->installEventFilter(this);

    m_updating = new Eyebrow(QStringLiteral("Updating"), Palette::textTertiary());
    layout->addWidget(m_updating);

    connect(&browser, &BrowserModel::changed, this, &PathBar::follow);
    follow();
}

bool PathBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        m_browser.setEditingPath(false);
        return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick && watched != m_field) {
        beginTyping();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QList<RemoteLocation> PathBar::crumbs() const
{
    if (!m_browser.location())
        return {};
    QList<RemoteLocation> trail = m_browser.location()->trail();
    if (m_browser.side() == BrowserModel::Side::local)
        trail.removeIf([](const RemoteLocation& crumb) { return crumb.path == u"/"; });
    return trail;
}

QString PathBar::typedStart() const
{
    if (!m_browser.location())
        return {};
    if (m_browser.side() == BrowserModel::Side::local)
        return m_browser.location()->path.isEmpty() ? QStringLiteral("/") : m_browser.location()->path;
    return m_browser.location()->shown();
}

void PathBar::beginTyping()
{
    m_field->setText(typedStart());
    m_browser.setEditingPath(true);
}

bool PathBar::typing() const
{
    return m_field->isVisibleTo(this);
}

bool PathBar::showsUpdating() const
{
    return m_updating->isVisibleTo(this);
}

int PathBar::shownCandidate() const
{
    return m_fit ? m_fit->shownIndex() : -1;
}

QStringList PathBar::candidateTitles(int candidate) const
{
    return m_titles.value(candidate);
}

void PathBar::follow()
{
    const auto& place = m_browser.location();
    m_buttons[0]->setOn(!m_browser.back().isEmpty());
    m_buttons[1]->setOn(!m_browser.forward().isEmpty());
    m_buttons[2]->setOn(place && place->parent().has_value());
    m_buttons[3]->setOn(place.has_value());
    if (place != m_shownPlace || !m_shownOnce) {
        m_shownOnce = true;
        m_shownPlace = place;
        rebuildTrail();
    }
    const bool editing = m_browser.editingPath();
    if (editing && !m_wasEditing) {
        m_field->setText(typedStart());
        // The whole path is chosen, so typing a new one replaces it.
        m_field->selectAll();
        static int request = 0;
        m_field->setFocusRequest(++request);
    }
    m_wasEditing = editing;
    m_field->setVisible(editing);
    m_trail->setVisible(!editing);
    m_updating->setVisible(m_browser.slow() && m_browser.phase().kind == BrowserModel::Phase::Kind::loaded);
    fitButtons();
}

void PathBar::fitButtons()
{
    // A bar too narrow for its four buttons and a readable name of the open folder lets Forward and
    // Refresh go first, then Enclosing folder: each stays in the Go menu under its keys. Back stays.
    constexpr int readableName = 96;
    const bool compact = width() < compactWidth;
    const int gap = compact ? 8 : 18;
    const int need = m_nameAlone && m_trail->isVisibleTo(this)
                         ? std::min(readableName, m_nameAlone->sizeHint().width())
                         : 0;
    int room = width() - 2 * gap - (m_updating->isVisibleTo(this) ? m_updating->sizeHint().width() + gap : 0);
    QList<int> shown{0, 1, 2, 3};
    const auto buttonsWidth = [this, &shown] {
        int out = 2 * std::max<int>(0, int(shown.size()) - 1);
        for (const int i : shown)
            out += m_buttons[i]->sizeHint().width();
        return out;
    };
    for (const int giveWay : {1, 3, 2}) {
        if (room - buttonsWidth() - gap >= need)
            break;
        shown.removeOne(giveWay);
    }
    for (qsizetype i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setVisible(shown.contains(int(i)));
}

QString PathBar::crumbTitle(const RemoteLocation& location, int index) const
{
    if (index == 0)
        return m_browser.side() == BrowserModel::Side::local ? QStringLiteral("Computer:")
                                                             : location.remote + QLatin1Char(':');
    return location.name();
}

QWidget* PathBar::crumb(const RemoteLocation& location, int index, bool last, bool alone)
{
    auto* piece = new QWidget;
    QHBoxLayout* layout = rowLayout(piece);
    if (!alone && index >= 1 && !(index == 1 && location.path == u"/"))
        layout->addWidget(separator());
    TextButton::Look look;
    look.title = crumbTitle(location, index);
    look.emphasis = last;
    look.color = last ? Palette::text() : Palette::textSecondary();
    look.cut = Cut::middle;
    auto* button = new TextButton(m_env, look);
    // The name may shrink to a sliver when nothing else is left to give way (see CrumbRow).
    button->setMinimumWidth(1);
    button->installEventFilter(this);
    QPointer<BrowserModel> model(&m_browser);
    connect(button, &BrandControl::clicked, this, [model, location] {
        if (model)
            model->go(location, true);
    });
    layout->addWidget(button);
    m_titles.last().append(look.title);
    return piece;
}

QWidget* PathBar::foldMenu(const QList<RemoteLocation>& hidden, bool startsAtTop)
{
    m_titles.last().append(QString(QChar(0x2026)));
    QPointer<BrowserModel> model(&m_browser);
    const bool local = m_browser.side() == BrowserModel::Side::local;
    auto* button = new FoldButton(
        m_env, PathFold::tip(hidden.size()), [model, hidden, startsAtTop, local](FoldButton& at) {
            auto* menu = new QMenu(&at);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            for (qsizetype i = 0; i < hidden.size(); ++i) {
                const RemoteLocation& place = hidden.at(i);
                QString title = place.path == u"/" ? QStringLiteral("/") : place.name();
                if (i == 0 && startsAtTop)
                    title = local ? QStringLiteral("Computer:") : place.remote + QLatin1Char(':');
                QObject::connect(menu->addAction(title), &QAction::triggered, menu, [model, place] {
                    if (model)
                        model->go(place, true);
                });
            }
            menu->popup(at.mapToGlobal(QPoint(0, at.height())));
        });
    button->installEventFilter(this);
    return button;
}

QWidget* PathBar::row(const QList<RemoteLocation>& trail, int keepLast, Ends ends)
{
    m_titles.append(QStringList());
    auto* widget = new CrumbRow;
    const int count = int(trail.size());
    if (ends == Ends::nameAlone) {
        widget->add(crumb(trail.last(), count - 1, true, true));
    } else if (ends == Ends::foldToName && count >= 2) {
        widget->add(foldMenu(trail.mid(0, count - 1), true));
        widget->add(crumb(trail.last(), count - 1, true));
    } else if (const auto split = keepLast > 0 ? PathFold::split(trail, keepLast) : std::nullopt) {
        for (int i = 0; i < split->head.size(); ++i)
            widget->add(crumb(split->head.at(i), i, false));
        widget->add(separator());
        widget->add(foldMenu(split->hidden, false));
        const int start = int(split->head.size() + split->hidden.size());
        for (int j = 0; j < split->tail.size(); ++j)
            widget->add(crumb(split->tail.at(j), start + j, start + j == count - 1));
    } else {
        for (int i = 0; i < count; ++i)
            widget->add(crumb(trail.at(i), i, i == count - 1));
    }
    return widget;
}

void PathBar::rebuildTrail()
{
    if (m_fit) {
        m_trailLayout->removeWidget(m_fit);
        delete m_fit;
        m_fit = nullptr;
        m_nameAlone = nullptr;
    }
    m_titles.clear();
    const QList<RemoteLocation> trail = crumbs();
    if (trail.isEmpty())
        return;
    // Narrower than every row, the fold and its separator give way too: the open folder's own name,
    // alone, is what stays longest, and is cut only when it alone is wider than the bar leaves.
    QList<QWidget*> candidates{row(trail, 0, Ends::head), row(trail, 2, Ends::head),
                               row(trail, 1, Ends::head), row(trail, 0, Ends::foldToName),
                               row(trail, 0, Ends::nameAlone)};
    m_nameAlone = candidates.last();
    m_fit = new FirstFit(candidates);
    m_trailLayout->addWidget(m_fit);
}

void PathBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::panel());
    painter.fillRect(QRect(0, height - 1, width(), 1), Palette::divider());
}

void PathBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool compact = width() < compactWidth;
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->setContentsMargins(compact ? 8 : 18, 0, compact ? 8 : 18, 0);
    row->setSpacing(compact ? 8 : 18);
    fitButtons();
}

void PathBar::mouseDoubleClickEvent(QMouseEvent*)
{
    if (!m_browser.editingPath())
        beginTyping();
}

} // namespace Ferrow
