#include "Ferrow/BrowserViews/PreviewPanel.h"

#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/FinderIcons.h"
#include "Ferrow/BrowserViews/PanelActions.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace Ferrow {

namespace {

// Text when the start holds no NUL and decodes as UTF-8 without a fault.
std::optional<QString> textOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(PreviewPanel::textLimit);
    if (bytes.contains('\0'))
        return std::nullopt;
    QStringDecoder decode(QStringDecoder::Utf8);
    QString text = decode(bytes);
    // A cut in the middle of a character at the limit is no fault of the file.
    if (decode.hasError() && bytes.size() < PreviewPanel::textLimit)
        return std::nullopt;
    return text;
}

} // namespace

PreviewPanel::PreviewPanel(PanelActions& actions, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_actions(actions)
{
    setWindowTitle(QStringLiteral("Preview"));
    resize(640, 480);
    m_stack = new QStackedLayout(this);
    m_picture = new QLabel;
    m_picture->setAlignment(Qt::AlignCenter);
    m_text = new QPlainTextEdit;
    m_text->setReadOnly(true);
    auto* facts = new QWidget;
    auto* column = new QVBoxLayout(facts);
    m_icon = new QLabel;
    m_icon->setAlignment(Qt::AlignCenter);
    m_facts = new QLabel;
    m_facts->setAlignment(Qt::AlignCenter);
    m_facts->setWordWrap(true);
    m_open = new QPushButton(QStringLiteral("Open"));
    column->addStretch();
    column->addWidget(m_icon);
    column->addWidget(m_facts);
    column->addWidget(m_open, 0, Qt::AlignCenter);
    column->addStretch();
    m_stack->addWidget(m_picture);
    m_stack->addWidget(m_text);
    m_stack->addWidget(facts);
    connect(m_open, &QPushButton::clicked, this, [this] { m_actions.openFile(m_current.toLocalFile()); });
}

void PreviewPanel::showItems(const QList<QUrl>& items, const QUrl& current)
{
    m_items = items;
    m_current = current;
    present();
}

QString PreviewPanel::shownText() const
{
    return m_shows == Shows::text ? m_text->toPlainText() : m_facts->text();
}

void PreviewPanel::present()
{
    const QString path = m_current.toLocalFile();
    const QFileInfo info(path);
    setWindowTitle(info.fileName());
    if (info.isFile()) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        if (reader.canRead() && size.isValid() && size.width() <= pictureSideLimit &&
            size.height() <= pictureSideLimit) {
            const QSize room = QSize(1200, 900);
            if (size.width() > room.width() || size.height() > room.height())
                reader.setScaledSize(size.scaled(room, Qt::KeepAspectRatio));
            const QImage image = reader.read();
            if (!image.isNull()) {
                m_picture->setPixmap(QPixmap::fromImage(image));
                m_shows = Shows::picture;
                m_stack->setCurrentIndex(0);
                return;
            }
        }
        if (const auto text = textOf(path)) {
            m_text->setPlainText(*text);
            m_shows = Shows::text;
            m_stack->setCurrentIndex(1);
            return;
        }
    }
    const QString key = info.isDir() ? QStringLiteral("/") : info.suffix().toLower();
    m_icon->setPixmap(FinderIcons::forKind(key).pixmap(64, 64));
    QString facts = info.fileName();
    if (info.isFile())
        facts += QLatin1Char('\n') + BrowserModel::byteText(info.size());
    m_facts->setText(facts);
    m_shows = Shows::facts;
    m_stack->setCurrentIndex(2);
}

void PreviewPanel::step(int by)
{
    const qsizetype at = m_items.indexOf(m_current);
    if (at < 0 || m_items.isEmpty())
        return;
    m_current = m_items.at((at + by + m_items.size()) % m_items.size());
    present();
}

void PreviewPanel::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
        step(-1);
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        step(1);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void PreviewPanel::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    emit closed();
}

} // namespace Ferrow
