/*
 * Lays out the clash strip once and then keeps it in step with a ClashQuestions object. Each
 * change signal leads to refresh(), which reads the counts and names again, moves the emphasis
 * between the two buttons and rebuilds the name lines only when their text differs. A click goes
 * the other way: the button passes its choice and the switch's current value to answer(). The
 * questions are held by reference, so they must outlive the bar.
 */
#include "Ferrow/StatusViews/ClashBar.h"

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/BrandToggle.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/CutName.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Rack/RowPieces.h"
#include "Ferrow/StatusViews/ClashQuestions.h"
#include "RcloneKit/Listing/NameTwins.h"
#include "RcloneKit/Transfer/TransferTips.h"
#include "RcloneKit/Util/Format.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Ferrow {

ClashBar::ClashBar(const ViewEnv& env, ClashQuestions& questions, QWidget* parent)
    : QWidget(parent), m_env(env), m_questions(questions)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 10, 18, 10);
    column->setSpacing(10);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(
        new GlyphMark(u"exclamationmark.triangle.fill"_s, Palette::flag(), 15, QSize(21, 21), this));
    m_title = new BrandLabel({},
                             {Fonts::face(Fonts::Face::latoBold, 15), Palette::text(), 1, Cut::end,
                              Qt::AlignLeft | Qt::AlignVCenter, 0},
                             this);
    head->addWidget(m_title, 1);
    column->addLayout(head);

    // The names have a box of their own, so refresh() can replace them without touching the rest
    // of the column, and one tip covers them all.
    m_namesBox = new QWidget(this);
    m_names = new QVBoxLayout(m_namesBox);
    m_names->setContentsMargins(0, 0, 0, 0);
    m_names->setSpacing(2);
    column->addWidget(m_namesBox);
    // The text is fetched through a callback rather than fixed here, so it follows the questions.
    // It asks for up to 20 names where the bar shows three.
    attachTip(
        env, *m_namesBox, [this] { return std::optional<QString>(namesTip()); }, TipSide::below);

    m_remember =
        new BrandToggle(env,
                        {u"Remember my answer"_s, std::nullopt,
                         u"Use this answer every time. Settings has the choice if you change your mind."_s},
                        false, this);
    // The value the switch reports is stored back into it; the button handlers below read it
    // through value().
    connect(m_remember, &BrandToggle::toggled, m_remember, &BrandToggle::setValue);
    if (env.narrowRows)
        column->addWidget(m_remember);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(18);
    // In a narrow window the switch has already been given a row above the buttons; otherwise it
    // shares theirs, and the stretch pushes the buttons to the right.
    if (!env.narrowRows)
        buttons->addWidget(m_remember);
    buttons->addStretch(1);
    CapsButton::Look replace;
    replace.title = u"Replace"_s;
    replace.icon = u"arrow.triangle.swap"_s;
    replace.help = u"Replace the files at the other end with these. What they replace is gone."_s;
    replace.side = TipSide::above;
    m_replace = new CapsButton(env, replace, this);
    CapsButton::Look skip;
    skip.title = u"Skip"_s;
    skip.icon = u"checkmark"_s;
    skip.emphasis = true;
    skip.help = u"Skip these files: the ones at the other end stay as they are, and yours are not sent."_s;
    skip.side = TipSide::above;
    m_skip = new CapsButton(env, skip, this);
    buttons->addWidget(m_replace);
    buttons->addWidget(m_skip);
    column->addLayout(buttons);

    connect(m_replace, &BrandControl::clicked, this,
            [this] { m_questions.answer(true, m_remember->value()); });
    connect(m_skip, &BrandControl::clicked, this, [this] { m_questions.answer(false, m_remember->value()); });
    connect(&m_questions, &ClashQuestions::changed, this, &ClashBar::refresh);
    // No signal has come yet at this point, so the first title, names and emphasis are filled in
    // by hand.
    refresh();
}

QString ClashBar::title(qint64 count)
{
    if (count == 1)
        return u"1 file is there already and differs"_s;
    return RcloneKit::Format::number(count) + u" files are there already and differ"_s;
}

QStringList ClashBar::shownNames() const
{
    return m_shown;
}

QString ClashBar::remainder() const
{
    return m_remainder;
}

QString ClashBar::namesTip() const
{
    return RcloneKit::Tip::clashList(m_questions.names(20), m_questions.count());
}

void ClashBar::refresh()
{
    // A file smaller than its source may be a cut-off copy's: skipping would keep it as it is.
    const bool smaller = m_questions.anySmaller();
    m_skip->setEmphasis(!smaller);
    m_replace->setEmphasis(smaller);
    const qint64 n = m_questions.count();
    m_title->setText(title(n));
    const QStringList names = m_questions.names(3);
    // The count covers all files and the list holds at most three, so 8 files give three names and
    // "and 5 more".
    const QString remainder =
        names.size() < n ? u"and "_s + RcloneKit::Format::number(n - names.size()) + u" more"_s : QString();
    // Title and emphasis are set before this return, since they can change while the names stay
    // the same. Unchanged lines keep their widgets.
    if (names == m_shown && remainder == m_remainder)
        return;
    m_shown = names;
    m_remainder = remainder;
    // Deleting a widget also takes it out of its layout. The list must be emptied straight after,
    // or the next refresh would delete the same pointers again.
    qDeleteAll(m_nameViews);
    m_nameViews.clear();
    const auto middles = RcloneKit::NameTwins::middles(names);
    const QFont font = Fonts::face(Fonts::Face::latoRegular, 15);
    for (qsizetype i = 0; i < names.size(); ++i) {
        // The map is keyed by a name's position in the list; a name without an entry is shown with
        // no special middle.
        const auto middle = middles.constFind(i);
        auto* name =
            new CutName(names.at(i), middle == middles.constEnd() ? std::nullopt : std::optional(*middle),
                        font, Palette::textSecondary(), font, m_namesBox);
        m_names->addWidget(name);
        m_nameViews.append(name);
    }
    if (!remainder.isEmpty()) {
        auto* line = new BrandLabel(
            remainder, {font, Palette::textSecondary(), 1, Cut::end, Qt::AlignLeft | Qt::AlignVCenter, 0},
            m_namesBox);
        m_names->addWidget(line);
        // Kept with the names so that the next rebuild removes this line too.
        m_nameViews.append(line);
    }
}

void ClashBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), Palette::divider());
}

} // namespace Ferrow
