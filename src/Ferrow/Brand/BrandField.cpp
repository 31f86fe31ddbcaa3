#include "Ferrow/Brand/BrandField.h"

#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Palette.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <cmath>

namespace Ferrow {

namespace {

constexpr int kPadX = 12;
constexpr int kPadY = 8;
constexpr int kMinHeight = 40;
constexpr int kMaxBullets = 24;

QFont entryFont()
{
    return Fonts::face(Fonts::Face::latoRegular, 15);
}

void styleEntry(QWidget& entry)
{
    QPalette p = entry.palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, Qt::transparent);
        p.setColor(group, QPalette::Window, Qt::transparent);
        p.setColor(group, QPalette::Text, Palette::text());
        p.setColor(group, QPalette::PlaceholderText, Palette::textTertiary());
        p.setColor(group, QPalette::Highlight, Palette::accent());
        p.setColor(group, QPalette::HighlightedText, Palette::onAccent());
    }
    entry.setPalette(p);
    entry.setFont(entryFont());
    entry.setAutoFillBackground(false);
}

} // namespace

BrandField::BrandField(const ViewEnv& env, Look look, QString text, QWidget* parent)
    : QWidget(parent), m_env(env), m_look(std::move(look)), m_text(std::move(text))
{
    m_look.minLines = std::max(1, m_look.minLines);
    m_look.maxLines = std::max(m_look.minLines, m_look.maxLines);
    setAccessibleName(m_look.prompt);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (!m_env.isSnapshot) {
        if (m_look.isSecure || !isMultiLine()) {
            m_line = new QLineEdit(m_text, this);
            m_line->setFrame(false);
            m_line->setPlaceholderText(m_look.prompt);
            m_line->setAccessibleName(m_look.prompt);
            if (m_look.isSecure)
                m_line->setEchoMode(QLineEdit::Password);
            styleEntry(*m_line);
            connect(m_line, &QLineEdit::textEdited, this, [this](const QString& t) {
                m_text = t;
                emit textEdited(t);
            });
            connect(m_line, &QLineEdit::returnPressed, this, &BrandField::submitted);
        } else {
            m_lines = new QPlainTextEdit(this);
            m_lines->setPlainText(m_text);
            m_lines->setPlaceholderText(m_look.prompt);
            m_lines->setAccessibleName(m_look.prompt);
            m_lines->setFrameShape(QFrame::NoFrame);
            // A tab is never part of what these fields hold: Tab moves on, as in a one-line field.
            m_lines->setTabChangesFocus(true);
            m_lines->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_lines->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_lines->document()->setDocumentMargin(0);
            m_lines->viewport()->setAutoFillBackground(false);
            styleEntry(*m_lines);
            styleEntry(*m_lines->viewport());
            connect(m_lines, &QPlainTextEdit::textChanged, this, [this] {
                const QString t = m_lines->toPlainText();
                if (t == m_text)
                    return;
                m_text = t;
                updateGeometry();
                placeEntry();
                emit textEdited(t);
            });
        }
        entry()->installEventFilter(this);
        setFocusProxy(entry());
    }
    if (m_env.tips)
        m_env.tips->attach(*this, [this] { return tip(); });
}

QWidget* BrandField::entry() const
{
    if (m_line)
        return m_line;
    return m_lines;
}

QString BrandField::text() const
{
    return m_text;
}

void BrandField::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    if (m_line)
        m_line->setText(text);
    if (m_lines)
        m_lines->setPlainText(text);
    updateGeometry();
    update();
}

void BrandField::setFocusRequest(int request)
{
    const bool changed = m_focusRequest && *m_focusRequest != request;
    m_focusRequest = request;
    if (changed && entry())
        entry()->setFocus(Qt::OtherFocusReason);
}

void BrandField::selectAll()
{
    if (m_line)
        m_line->selectAll();
    else if (m_lines)
        m_lines->selectAll();
}

bool BrandField::hasEntryFocus() const
{
    return entry() && entry()->hasFocus();
}

QString BrandField::pictureText() const
{
    if (m_text.isEmpty())
        return m_look.prompt;
    if (m_look.isSecure)
        return QString(std::min<qsizetype>(m_text.size(), kMaxBullets), QChar(0x2022));
    return m_text;
}

std::optional<TipText> BrandField::tip() const
{
    if (!m_look.help)
        return std::nullopt;
    return TipText{*m_look.help, m_look.keys, TipSide::below};
}

int BrandField::linesShown() const
{
    return linesAt(width());
}

int BrandField::linesAt(int fieldWidth) const
{
    if (!isMultiLine())
        return 1;
    const qreal width = std::max(1, fieldWidth - 2 * kPadX - (m_look.icon ? 28 : 0));
    const QString shown = m_env.isSnapshot ? pictureText() : m_text;
    const QFontMetricsF metrics(entryFont());
    const QSizeF needed = BrandText::measure(shown.isEmpty() ? QStringLiteral(" ") : shown, entryFont(),
                                             width, m_look.maxLines);
    const int lines =
        static_cast<int>(std::lround((needed.height() - metrics.height()) / metrics.lineSpacing())) + 1;
    return std::clamp(lines, m_look.minLines, m_look.maxLines);
}

int BrandField::heightForLines(int lines)
{
    const QFontMetricsF metrics(entryFont());
    const int height =
        static_cast<int>(std::ceil(2 * kPadY + metrics.height() + (lines - 1) * metrics.lineSpacing()));
    return std::max(kMinHeight, height);
}

QSize BrandField::sizeHint() const
{
    if (!isMultiLine())
        return QSize(240, kMinHeight);
    return QSize(240, heightForLines(linesShown()));
}

int BrandField::heightForWidth(int width) const
{
    return isMultiLine() ? heightForLines(linesAt(width)) : kMinHeight;
}

QSize BrandField::minimumSizeHint() const
{
    return QSize(80, sizeHint().height());
}

void BrandField::placeEntry()
{
    QWidget* e = entry();
    if (!e)
        return;
    const int left = kPadX + (m_look.icon ? static_cast<int>(std::ceil(Glyph::frame(15).width())) + 8 : 0);
    const int w = std::max(1, width() - left - kPadX);
    if (m_lines) {
        const int h = std::max(1, height() - 2 * kPadY);
        e->setGeometry(left, kPadY, w, h);
    } else {
        const int h = e->sizeHint().height();
        // A secret field in a multi-line range keeps its line at the top, as the symbol does.
        const int y = isMultiLine() ? kPadY : (height() - h) / 2;
        e->setGeometry(left, y, w, h);
    }
}

void BrandField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeEntry();
}

void BrandField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    placeEntry();
    if (!m_shownOnce && m_look.autofocus && entry())
        entry()->setFocus(Qt::OtherFocusReason);
    m_shownOnce = true;
}

bool BrandField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == entry()) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            update();
        if (event->type() == QEvent::FocusOut)
            emit left();
        if (m_lines && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                !(key->modifiers() & Qt::ShiftModifier)) {
                emit submitted();
                return true;
            }
        }
    }
    return false;
}

void BrandField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF well = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(well, 8, 8);
    painter.fillPath(shape, Palette::inset());
    if (hasEntryFocus()) {
        painter.setPen(QPen(Palette::accent(), 1));
        painter.drawPath(shape);
    }
    const QFontMetricsF metrics(entryFont());
    qreal left = kPadX;
    if (m_look.icon) {
        const qreal frame = Glyph::frame(15).width();
        const qreal cy = isMultiLine() ? kPadY + 1 + metrics.height() / 2 : height() / 2.0;
        Glyph::paint(painter, QPointF(left + frame / 2, cy), *m_look.icon, 15, Palette::textTertiary());
        left += std::ceil(frame) + 8;
    }
    if (m_env.isSnapshot) {
        const QColor ink = m_text.isEmpty() ? Palette::textTertiary() : Palette::text();
        const QRectF area(left, isMultiLine() ? kPadY : 0, width() - left - kPadX,
                          isMultiLine() ? height() - 2 * kPadY : height());
        BrandText::draw(painter, area, pictureText(), entryFont(), ink,
                        Qt::AlignLeft | (isMultiLine() ? Qt::AlignTop : Qt::AlignVCenter), m_look.maxLines,
                        Cut::end);
    }
}

} // namespace Ferrow
