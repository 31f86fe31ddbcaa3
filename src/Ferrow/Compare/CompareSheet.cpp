#include "Ferrow/Compare/CompareSheet.h"

#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Compare/CompareBar.h"
#include "Ferrow/Services/Desktop.h"
#include "RcloneKit/Util/Format.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <cmath>

namespace Ferrow {

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Kind = CompareVerdict::Kind;

namespace {

QFont plain()
{
    return Fonts::face(Fonts::Face::latoRegular, 15);
}
QFont bold()
{
    return Fonts::face(Fonts::Face::latoBold, 15);
}
QFont mono()
{
    return Fonts::figures(15);
}

BrandLabel* text(const QString& words, const QFont& font, const QColor& color, int lines, Cut cut,
                 QWidget* parent)
{
    return new BrandLabel(words, {font, color, lines, cut, Qt::AlignLeft | Qt::AlignTop, 0}, parent);
}

// Wrapping text that is never cut and can be selected and copied.
QLabel* selectable(const QString& words, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(words, parent);
    label->setWordWrap(true);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

QWidget* stack(QWidget* parent, int spacing, bool across = false)
{
    auto* box = new QWidget(parent);
    QBoxLayout* layout = across ? static_cast<QBoxLayout*>(new QHBoxLayout(box)) : new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return box;
}

// A row of buttons at the trailing edge, or spread as the done view lays them out.
QWidget* buttonRow(QWidget* parent, int spacing, std::initializer_list<QWidget*> before,
                   std::initializer_list<QWidget*> after)
{
    QWidget* row = stack(parent, spacing, true);
    auto* layout = static_cast<QHBoxLayout*>(row->layout());
    if (spacing < 0)
        layout->setSpacing(
            row->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal));
    for (QWidget* w : before) {
        w->setParent(row);
        layout->addWidget(w);
    }
    layout->addStretch(1);
    for (QWidget* w : after) {
        w->setParent(row);
        layout->addWidget(w);
    }
    return row;
}

CapsButton* button(const ViewEnv& env, const QString& name, CapsButton::Look look, QWidget* parent)
{
    auto* b = new CapsButton(env, std::move(look), parent);
    b->setObjectName(name);
    return b;
}

CapsButton::Look look(const QString& title, const QString& icon, bool emphasis, const QString& help,
                      std::optional<int> key = std::nullopt)
{
    CapsButton::Look l{title, icon, emphasis};
    l.help = help;
    if (key)
        l.keys = tipKeys(QKeySequence(*key));
    l.side = TipSide::above;
    return l;
}

const QString closeHelp = u"Close this without doing anything."_s;

// The inset well of the folder path.
class InsetBox final : public QWidget {
public:
    explicit InsetBox(QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 0, 12, 0);
        setMinimumHeight(40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::inset());
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

// A symbol alone, in the square frame of its size.
class GlyphMark final : public QWidget {
public:
    GlyphMark(QString name, qreal size, QColor color, QWidget* parent)
        : QWidget(parent), m_name(std::move(name)), m_size(size), m_color(std::move(color))
    {
        const int side = static_cast<int>(std::ceil(Glyph::frame(size).width()));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Glyph::paint(painter, QRectF(rect()).center(), m_name, m_size, m_color);
    }

private:
    QString m_name;
    qreal m_size;
    QColor m_color;
};

// A view of a stage left: hidden and nameless at once (a button may still be in its click), gone
// later, and with the sheet at the latest.
void retire(QWidget* widget)
{
    widget->hide();
    widget->setObjectName(QString());
    for (QObject* inside : widget->findChildren<QObject*>())
        inside->setObjectName(QString());
    widget->deleteLater();
}

} // namespace

SheetFrame* CompareSheet::make(const ViewEnv& env, BrowserModel& browser, CompareHost& host,
                               const CompareDraft& draft, QWidget* window)
{
    return make(env, browser, std::make_unique<CompareModel>(host, draft), window);
}

SheetFrame* CompareSheet::make(const ViewEnv& env, BrowserModel& browser, std::unique_ptr<CompareModel> model,
                               QWidget* window)
{
    auto* sheet = new CompareSheet(env, browser, std::move(model));
    const Heading h = heading(sheet->model());
    auto* frame = new SheetFrame(env, {h.title, h.icon, h.tint, sheetWidth}, sheet, window);
    frame->installEventFilter(sheet);
    // Return belongs to the sheet's marked button wherever the focus stands: a focused button of
    // its own (Choose…, Cancel) would otherwise take it first.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), frame);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, sheet, [sheet] { sheet->pressKey(Qt::Key_Return); });
    }
    return frame;
}

CompareSheet::CompareSheet(const ViewEnv& env, BrowserModel& browser, std::unique_ptr<CompareModel> model,
                           QWidget* parent)
    : QWidget(parent), m_env(env), m_browser(browser), m_model(std::move(model))
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(18);
    connect(m_model.get(), &CompareModel::changed, this, &CompareSheet::follow);
    rebuild();
}

CompareSheet::~CompareSheet()
{
    m_model->stopRunner();
}

void CompareSheet::hideEvent(QHideEvent* event)
{
    // However the sheet goes, a running comparison goes with it.
    m_model->stopRunner();
    QWidget::hideEvent(event);
}

bool CompareSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            pressKey(key == Qt::Key_Enter ? Qt::Key_Return : key);
            // Escape never closes the sheet behind the stage's back, Return never reaches a button.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool CompareSheet::pressKey(int key)
{
    const bool escape = key == Qt::Key_Escape;
    const CompareModel& m = *m_model;
    if (m.stageAs<CompareModel::Setup>()) {
        if (escape)
            close();
        else if (m.canStart())
            m_model->start();
        return true;
    }
    if (m.stageAs<CompareModel::Running>()) {
        if (!escape)
            return false;
        m_model->stopRunner();
        return true;
    }
    if (m.stageAs<CompareModel::Done>()) {
        if (m.asking()) {
            // No key confirms the move: Return does nothing here.
            if (!escape)
                return false;
            m_model->setAsking(false);
            return true;
        }
        // No Cancel here: Escape closes the result as Done does, and the report stays.
        close();
        return true;
    }
    if (m.stageAs<CompareModel::Failed>()) {
        if (escape)
            close();
        else
            m_model->again();
        return true;
    }
    close();
    return true;
}

void CompareSheet::close()
{
    m_model->stopRunner();
    m_browser.setSheet(std::nullopt);
    if (auto* frame = qobject_cast<SheetFrame*>(window()); frame && frame->isVisible())
        frame->accept();
}

int CompareSheet::labelWidth()
{
    const Eyebrow widest(u"This computer"_s, Palette::textTertiary(), u"internaldrive"_s);
    return std::max(100, widest.sizeHint().width());
}

CompareSheet::Heading CompareSheet::heading(const CompareModel& m)
{
    if (m.stageAs<CompareModel::Setup>() || m.stageAs<CompareModel::Running>())
        return {u"Compare"_s, u"arrow.left.arrow.right"_s, std::nullopt};
    if (const auto* done = m.stageAs<CompareModel::Done>()) {
        if (m.asking())
            return {u"Move to Trash?"_s, u"trash"_s, std::nullopt};
        // A result the folder has moved on from no longer says what it found: its greyed figures stay,
        // under a heading that says why they no longer count.
        if (m.stale())
            return {u"The folder changed"_s, u"arrow.clockwise"_s, std::nullopt};
        const CompareVerdict& v = done->result.verdict();
        switch (v.kind) {
        case Kind::safe:
            return {v.headline, u"checkmark.circle.fill"_s, std::nullopt};
        case Kind::notSafe:
            return {v.headline, u"exclamationmark.triangle.fill"_s, Palette::flag()};
        case Kind::notProven:
            return {v.headline, u"questionmark.circle"_s, std::nullopt};
        case Kind::nothing:
            return {v.headline, u"minus.circle"_s, std::nullopt};
        }
    }
    if (m.stageAs<CompareModel::Failed>())
        return {u"Could not compare"_s, u"exclamationmark.triangle.fill"_s, Palette::flag()};
    return {u"Moved to the Trash"_s, u"trash"_s, std::nullopt};
}

QString CompareSheet::words(const CompareProgress& p)
{
    switch (p.phase) {
    case CompareProgress::Phase::counting:
        return u"Counting the files on this computer"_s;
    case CompareProgress::Phase::comparing:
        if (p.total <= 0)
            return u"Comparing checksums"_s;
        return u"Comparing checksums   "_s + Format::number(p.done) + u" of "_s +
               Format::count(p.total, u"file"_s);
    case CompareProgress::Phase::finishing:
        break;
    }
    return u"Checking that nothing changed"_s;
}

std::optional<double> CompareSheet::fraction(const CompareProgress& p)
{
    if (p.phase == CompareProgress::Phase::counting || p.total <= 0)
        return std::nullopt;
    return static_cast<double>(p.done) / static_cast<double>(p.total);
}

QString CompareSheet::confirmation(const LocalScan& scan)
{
    return Format::count(scan.files.size(), u"file"_s) + u", "_s + Format::bytes(scan.bytes()) +
           u". It stays in the Trash until you empty it."_s;
}

QStringList CompareSheet::problemLines(const QList<FileTree::Leaf>& leaves)
{
    const qsizetype shown = std::min<qsizetype>(leaves.size(), problemLinesShown);
    qsizetype width = 0;
    for (qsizetype i = 0; i < shown; ++i)
        width = std::max(width, leaves.at(i).word().size());
    QStringList lines;
    for (qsizetype i = 0; i < shown; ++i)
        lines.append(leaves.at(i).word().toUpper().leftJustified(width, u' ') + u"  "_s + leaves.at(i).path);
    return lines;
}

std::optional<QString> CompareSheet::moreLine(const QList<FileTree::Leaf>& leaves)
{
    if (leaves.size() <= problemLinesShown)
        return std::nullopt;
    return u"and "_s + Format::number(leaves.size() - problemLinesShown) + u" more, in the report"_s;
}

int CompareSheet::problemBoxHeight(const QList<FileTree::Leaf>& leaves)
{
    const int lines =
        static_cast<int>(std::min<qsizetype>(leaves.size(), problemLinesShown)) + (moreLine(leaves) ? 1 : 0);
    return std::min(lines * 25 + 24, problemBoxMost);
}

QString CompareSheet::shape() const
{
    const CompareModel& m = *m_model;
    QString s = QString::number(m.stage().index());
    // The path's well shows either the folder or the words in its place, each in its own face.
    if (m.stageAs<CompareModel::Setup>())
        s += m.local().isEmpty() ? u"-"_s : u"+"_s;
    if (const auto* failed = m.stageAs<CompareModel::Failed>())
        s += failed->sentence;
    if (m.stageAs<CompareModel::Done>())
        s += QStringList{QString::number(m.asking()),       QString::number(m.trashing()),
                         m.trashProblem().value_or(u"-"_s), QString::number(m.reportPath().has_value()),
                         QString::number(m.canTrash()),     m.whyNotTrash()}
                 .join(u'|');
    return s;
}

void CompareSheet::follow()
{
    // The panels list what is on the disk: the folder just moved is no longer there.
    if (m_model->stageAs<CompareModel::Trashed>() && !m_toldTrashed) {
        m_toldTrashed = true;
        m_browser.folderTrashed(m_model->local());
    }
    if (shape() != m_shape) {
        rebuild();
        return;
    }
    const CompareModel& m = *m_model;
    if (const auto* running = m.stageAs<CompareModel::Running>()) {
        if (m_words)
            m_words->setText(words(running->progress));
        if (m_bar)
            m_bar->setFraction(fraction(running->progress));
    }
    if (m.stageAs<CompareModel::Setup>()) {
        if (m_pathBox && !m.local().isEmpty())
            m_pathBox->setText(m.local());
        if (m_remoteField && m_remoteField->text() != m.remote())
            m_remoteField->setText(m.remote());
        const std::pair<bool, QString> state{m.canStart(), m.whyNotStart()};
        if (m_compare && m_compareState != state) {
            auto* layout = static_cast<QHBoxLayout*>(m_compareRow->layout());
            CapsButton* fresh = compareButton();
            delete layout->replaceWidget(m_compare, fresh);
            retire(m_compare);
            m_compare = fresh;
        }
    }
}

void CompareSheet::rebuild()
{
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* w = item->widget())
            retire(w);
        delete item;
    }
    m_pathBox.clear();
    m_remoteField.clear();
    m_compare.clear();
    m_compareRow.clear();
    m_compareState.reset();
    m_words.clear();
    m_bar.clear();
    m_shape = shape();

    const CompareModel& m = *m_model;
    if (m.stageAs<CompareModel::Setup>())
        addSetup();
    else if (const auto* running = m.stageAs<CompareModel::Running>())
        addRunning(running->progress);
    else if (const auto* done = m.stageAs<CompareModel::Done>())
        m.asking() ? addConfirm(done->result) : addDone(done->result);
    else if (const auto* failed = m.stageAs<CompareModel::Failed>())
        addFailed(failed->sentence);
    else
        addTrashed();

    if (auto* frame = qobject_cast<SheetFrame*>(window())) {
        const Heading h = heading(m);
        frame->setHeading(h.title, h.icon, h.tint);
    }
}

CapsButton* CompareSheet::compareButton()
{
    const CompareModel& m = *m_model;
    CapsButton::Look l = look(u"Compare"_s, u"arrow.left.arrow.right"_s, true,
                              u"Read every file and compare its checksum with the remote's. Nothing is sent, "
                              u"changed or deleted."_s,
                              Qt::Key_Return);
    l.enabled = m.canStart();
    l.whyOff = m.whyNotStart();
    m_compareState = std::pair{m.canStart(), m.whyNotStart()};
    CapsButton* b = button(m_env, u"compare"_s, l, m_compareRow);
    connect(b, &CapsButton::clicked, this, [this] { m_model->start(); });
    return b;
}

void CompareSheet::addSetup()
{
    const CompareModel& m = *m_model;
    const auto field = [this](const QString& label, const QString& icon, QWidget* content) {
        QWidget* row = stack(this, 18, true);
        auto* layout = static_cast<QHBoxLayout*>(row->layout());
        auto* eyebrowBox = new QWidget(row);
        eyebrowBox->setFixedSize(labelWidth(), 40);
        auto* inner = new QHBoxLayout(eyebrowBox);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->addWidget(new Eyebrow(label, Palette::textTertiary(), icon, std::nullopt, eyebrowBox), 0,
                         Qt::AlignLeft | Qt::AlignVCenter);
        layout->addWidget(eyebrowBox, 0, Qt::AlignTop);
        content->setParent(row);
        layout->addWidget(content, 1, Qt::AlignTop);
        return row;
    };

    // This computer: the path in its well and the folder dialog.
    QWidget* here = stack(this, 18, true);
    auto* box = new InsetBox(here);
    const bool none = m.local().isEmpty();
    m_pathBox = text(none ? u"A folder on this computer"_s : m.local(), none ? plain() : mono(),
                     none ? Palette::textTertiary() : Palette::text(), 1, Cut::middle, box);
    m_pathBox->setObjectName(u"localPath"_s);
    box->layout()->addWidget(m_pathBox);
    static_cast<QHBoxLayout*>(box->layout())->setAlignment(m_pathBox, Qt::AlignVCenter);
    here->layout()->addWidget(box);
    CapsButton::Look chooseLook =
        look(u"Choose\u2026"_s, u"folder"_s, false, u"Choose a different folder on this computer."_s);
    chooseLook.side = TipSide::below;
    CapsButton* choose = button(m_env, u"choose"_s, chooseLook, here);
    connect(choose, &CapsButton::clicked, this, &CompareSheet::chooseFolder);
    static_cast<QHBoxLayout*>(here->layout())->addWidget(choose, 0, Qt::AlignVCenter);
    m_column->addWidget(field(u"This computer"_s, u"internaldrive"_s, here));

    BrandField::Look fieldLook{u"remote:folder"_s};
    fieldLook.help = u"The folder on the remote that should hold the same files, written remote:folder."_s;
    auto* remote = new BrandField(m_env, fieldLook, m.remote());
    remote->setObjectName(u"remoteField"_s);
    m_remoteField = remote;
    connect(remote, &BrandField::textEdited, this, [this](const QString& t) { m_model->setRemote(t); });
    m_column->addWidget(field(u"Remote"_s, u"cloud"_s, remote));

    CapsButton* cancel =
        button(m_env, u"cancel"_s, look(u"Cancel"_s, u"xmark"_s, false, closeHelp, Qt::Key_Escape), this);
    connect(cancel, &CapsButton::clicked, this, &CompareSheet::close);
    m_compareRow = buttonRow(this, 18, {}, {cancel});
    CapsButton* compare = compareButton();
    m_compareRow->layout()->addWidget(compare);
    m_compare = compare;
    m_column->addWidget(m_compareRow);
}

void CompareSheet::chooseFolder()
{
    const CompareModel& m = *m_model;
    std::optional<QString> start;
    if (!m.local().isEmpty()) {
        start = QFileInfo(QDir::cleanPath(m.local())).path();
    } else {
        const QString upload = m.app().settings().uploadFolder();
        if (!upload.isEmpty())
            start = upload;
    }
    if (const std::optional<QString> chosen = m_model->app().chooseFolder(start))
        m_model->setLocal(*chosen);
}

QWidget* CompareSheet::places(const CompareResult* result)
{
    const CompareModel& m = *m_model;
    QWidget* box = stack(this, 4);
    const auto row = [&](const QString& label, const QString& value, bool isMono) {
        QWidget* line = stack(box, 18, true);
        auto* eyebrowBox = new QWidget(line);
        eyebrowBox->setFixedWidth(labelWidth());
        auto* inner = new QHBoxLayout(eyebrowBox);
        inner->setContentsMargins(0, 3, 0, 0);
        inner->addWidget(new Eyebrow(label, Palette::textTertiary(), std::nullopt, std::nullopt, eyebrowBox),
                         0, Qt::AlignLeft | Qt::AlignTop);
        line->layout()->addWidget(eyebrowBox);
        BrandLabel* v =
            text(value, isMono ? mono() : plain(), Palette::textSecondary(), 2, Cut::middle, line);
        v->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        line->layout()->addWidget(v);
        box->layout()->addWidget(line);
    };
    row(u"This computer"_s, m.local(), true);
    row(u"Remote"_s, m.remote(), true);
    if (result)
        row(u"Checksum"_s, result->checksumWords() + u"   "_s + Format::bytes(result->scan().bytes()), false);
    return box;
}

void CompareSheet::addRunning(const CompareProgress& progress)
{
    m_column->addWidget(places(nullptr));
    m_words = text(words(progress), plain(), Palette::text(), 1, Cut::end, this);
    m_words->setObjectName(u"progressWords"_s);
    m_column->addWidget(m_words);
    m_bar = new CompareBar(m_env, fraction(progress), this);
    m_column->addWidget(m_bar);
    CapsButton* stop = button(
        m_env, u"stop"_s,
        look(u"Stop"_s, u"stop.fill"_s, false, u"Stop comparing. Nothing was changed."_s, Qt::Key_Escape),
        this);
    connect(stop, &CapsButton::clicked, this, [this] { m_model->stopRunner(); });
    m_column->addWidget(buttonRow(this, -1, {}, {stop}));
}

QWidget* CompareSheet::problemList(const QList<FileTree::Leaf>& leaves)
{
    auto* lines = new QWidget;
    auto* layout = new QVBoxLayout(lines);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(4);
    for (const QString& line : problemLines(leaves)) {
        BrandLabel* l = text(line, mono(), Palette::text(), 1, Cut::middle, lines);
        l->setFixedHeight(21);
        layout->addWidget(l);
    }
    if (const std::optional<QString> more = moreLine(leaves)) {
        BrandLabel* l = text(*more, plain(), Palette::textSecondary(), 1, Cut::end, lines);
        l->setObjectName(u"moreLine"_s);
        l->setFixedHeight(21);
        layout->addWidget(l);
    }
    layout->addStretch(1);

    auto* box = new InsetBox(this);
    box->setObjectName(u"problemList"_s);
    box->setFixedHeight(problemBoxHeight(leaves));
    box->layout()->setContentsMargins(0, 0, 0, 0);
    if (m_env.isSnapshot) {
        // A still picture draws the list from its top, cut at the box.
        auto* clip = new QWidget(box);
        clip->setObjectName(u"problemClip"_s);
        lines->setParent(clip);
        lines->move(0, 0);
        box->layout()->addWidget(clip);
        lines->setFixedWidth(sheetWidth - 56);
        lines->adjustSize();
    } else {
        auto* scroll = new QScrollArea(box);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setWidget(lines);
        // The scroll area fills what it is given; the list shows the well behind it.
        lines->setAutoFillBackground(false);
        box->layout()->addWidget(scroll);
    }
    return box;
}

void CompareSheet::addDone(const CompareResult& result)
{
    const CompareModel& m = *m_model;
    const CompareVerdict& v = result.verdict();
    BrandLabel* summary = text(v.summary, bold(), Palette::text(), 1000, Cut::none, this);
    summary->setObjectName(u"summary"_s);
    m_column->addWidget(summary);
    if (!v.details.isEmpty()) {
        QWidget* details = stack(this, 6);
        for (const QString& d : v.details)
            details->layout()->addWidget(
                text(d, plain(), Palette::textSecondary(), 1000, Cut::none, details));
        m_column->addWidget(details);
    }
    if (m.trashProblem()) {
        QWidget* problem = stack(this, 8, true);
        auto* mark = new GlyphMark(u"exclamationmark.triangle.fill"_s, 13, Palette::flag(), problem);
        mark->setObjectName(u"trashProblemMark"_s);
        static_cast<QHBoxLayout*>(problem->layout())->addWidget(mark, 0, Qt::AlignTop);
        BrandLabel* sentence = text(*m.trashProblem(), bold(), Palette::text(), 1000, Cut::none, problem);
        sentence->setObjectName(u"trashProblem"_s);
        problem->layout()->addWidget(sentence);
        m_column->addWidget(problem);
    }
    m_column->addWidget(places(&result));
    const QList<FileTree::Leaf> problems = result.problemLeaves();
    if (!problems.isEmpty())
        m_column->addWidget(problemList(problems));

    IconButton::Look reportLook{u"doc.text"_s, u"Open report"_s,
                                u"Open the report: every file and what was found."_s};
    reportLook.enabled = m.reportPath().has_value();
    reportLook.side = TipSide::above;
    auto* report = new IconButton(m_env, reportLook);
    report->setObjectName(u"openReport"_s);
    connect(report, &IconButton::clicked, this, [this] {
        if (const auto& path = m_model->reportPath())
            m_model->app().desktop().open(*path);
    });
    IconButton::Look showLook{u"folder"_s, u"Show folder"_s,
                              u"Show the folder on this computer in the file manager."_s};
    showLook.side = TipSide::above;
    auto* show = new IconButton(m_env, showLook);
    show->setObjectName(u"showFolder"_s);
    connect(show, &IconButton::clicked, this, [this] { m_model->app().desktop().reveal(m_model->local()); });
    CapsButton* again =
        button(m_env, u"again"_s,
               look(u"Compare again"_s, u"arrow.counterclockwise"_s, false, u"Go back and compare again."_s),
               nullptr);
    connect(again, &CapsButton::clicked, this, [this] { m_model->again(); });
    const bool safe = v.kind == Kind::safe;
    QList<QWidget*> trailing{again};
    if (safe) {
        CapsButton::Look trashLook = look(
            u"Move to Trash"_s, u"trash"_s, true,
            u"Move the folder on this computer to the Trash. It stays there until you empty the Trash."_s);
        trashLook.enabled = m.canTrash();
        trashLook.whyOff = m.whyNotTrash();
        CapsButton* trash = button(m_env, u"moveToTrash"_s, trashLook, nullptr);
        connect(trash, &CapsButton::clicked, this, [this] {
            if (!m_model->canTrash())
                return;
            m_model->setTrashProblem(std::nullopt);
            m_model->setAsking(true);
        });
        trailing.append(trash);
    }
    CapsButton* doneButton = button(
        m_env, u"done"_s, look(u"Done"_s, u"checkmark"_s, !safe, u"Close this."_s, Qt::Key_Return), nullptr);
    connect(doneButton, &CapsButton::clicked, this, &CompareSheet::close);
    trailing.append(doneButton);
    QWidget* row = buttonRow(this, 18, {report, show}, {});
    for (QWidget* w : trailing) {
        w->setParent(row);
        row->layout()->addWidget(w);
    }
    m_column->addWidget(row);
}

void CompareSheet::addConfirm(const CompareResult& result)
{
    const CompareModel& m = *m_model;
    BrandLabel* path = text(result.local(), mono(), Palette::text(), 3, Cut::middle, this);
    path->setObjectName(u"confirmPath"_s);
    m_column->addWidget(path);
    m_column->addWidget(
        text(confirmation(result.scan()), plain(), Palette::textSecondary(), 1000, Cut::none, this));
    CapsButton* cancel =
        button(m_env, u"cancel"_s, look(u"Cancel"_s, u"xmark"_s, false, closeHelp, Qt::Key_Escape), this);
    connect(cancel, &CapsButton::clicked, this, [this] { m_model->setAsking(false); });
    CapsButton::Look goLook =
        look(u"Move to Trash"_s, u"trash"_s, true, u"Move the folder to the Trash now."_s);
    goLook.enabled = !m.trashing();
    CapsButton* go = button(m_env, u"confirmTrash"_s, goLook, this);
    connect(go, &CapsButton::clicked, this, [this] { m_model->trash(); });
    m_column->addWidget(buttonRow(this, 18, {}, {cancel, go}));
}

void CompareSheet::addFailed(const QString& sentence)
{
    QLabel* words = selectable(sentence, plain(), Palette::text(), this);
    words->setObjectName(u"failure"_s);
    m_column->addWidget(words);
    CapsButton* closeButton =
        button(m_env, u"close"_s, look(u"Close"_s, u"xmark"_s, false, closeHelp, Qt::Key_Escape), this);
    connect(closeButton, &CapsButton::clicked, this, &CompareSheet::close);
    CapsButton* back = button(
        m_env, u"back"_s,
        look(u"Back"_s, u"chevron.left"_s, true, u"Go back and compare again."_s, Qt::Key_Return), this);
    connect(back, &CapsButton::clicked, this, [this] { m_model->again(); });
    m_column->addWidget(buttonRow(this, 18, {}, {closeButton, back}));
}

void CompareSheet::addTrashed()
{
    BrandLabel* path = text(m_model->local(), mono(), Palette::textSecondary(), 3, Cut::middle, this);
    path->setObjectName(u"trashedPath"_s);
    m_column->addWidget(path);
    CapsButton* doneButton = button(
        m_env, u"done"_s, look(u"Done"_s, u"checkmark"_s, true, u"Close this."_s, Qt::Key_Return), this);
    connect(doneButton, &CapsButton::clicked, this, &CompareSheet::close);
    m_column->addWidget(buttonRow(this, -1, {}, {doneButton}));
}

} // namespace Ferrow
