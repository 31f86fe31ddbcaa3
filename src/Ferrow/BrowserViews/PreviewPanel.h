#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;

namespace Ferrow {

class PanelActions;

// A quick look at a file of this computer, opened with Space on the local list: a picture shown whole,
// the start of a text file (at most 256 KiB), else the file's icon, name and size with an "Open" button.
// The arrows of the panel move among the chosen files; closing it ends the preview.
class PreviewPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreviewPanel)

public:
    enum class Shows { picture, text, facts };
    static constexpr qint64 textLimit = 256 * 1024;
    // Pictures wider or taller than this are not read.
    static constexpr int pictureSideLimit = 8192;

    PreviewPanel(PanelActions& actions, QWidget* parent = nullptr);

    void showItems(const QList<QUrl>& items, const QUrl& current);
    const QUrl& current() const { return m_current; }
    Shows shows() const { return m_shows; }
    QString shownText() const;

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void present();
    void step(int by);

    PanelActions& m_actions;
    QList<QUrl> m_items;
    QUrl m_current;
    Shows m_shows = Shows::facts;
    QStackedLayout* m_stack = nullptr;
    QLabel* m_picture = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QLabel* m_facts = nullptr;
    QLabel* m_icon = nullptr;
    QPushButton* m_open = nullptr;
};

} // namespace Ferrow
