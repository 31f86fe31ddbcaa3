#pragma once

#include "Ferrow/Brand/HelpTip.h"
#include "Ferrow/Brand/ViewEnv.h"

#include <QWidget>
#include <optional>

class QLineEdit;
class QPlainTextEdit;

namespace Ferrow {

// The one text entry: single-line, growing multi-line or secret, drawn as a dark inset well with an
// optional symbol, a prompt while empty and a ring while it has the keyboard focus. Return submits
// (Shift+Return starts a new line in a multi-line field). In a still picture it draws its content as
// plain text: the prompt when empty, at most 24 bullets for a secret.
class BrandField final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrandField)

public:
    struct Look {
        QString prompt;
        std::optional<QString> icon;
        bool isSecure = false;
        // The fewest and the most lines shown; a most of 1 makes a single-line field.
        int minLines = 1;
        int maxLines = 1;
        bool autofocus = false;
        std::optional<QString> help;
        std::optional<QString> keys;
    };
    BrandField(const ViewEnv& env, Look look, QString text = {}, QWidget* parent = nullptr);

    bool isMultiLine() const { return m_look.maxLines >= 2; }
    QString text() const;
    void setText(const QString& text);
    // Each new value moves the keyboard focus into the field; the same value again does nothing.
    void setFocusRequest(int request);
    bool hasEntryFocus() const;
    // Selects the whole text, so that what is typed next replaces it.
    void selectAll();
    // What a still picture shows.
    QString pictureText() const;

    std::optional<TipText> tip() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // A field of several lines takes as many as its text needs at the width it is given.
    bool hasHeightForWidth() const override { return isMultiLine(); }
    int heightForWidth(int width) const override;

signals:
    void textEdited(const QString& text);
    void submitted();
    // The keyboard focus left the field.
    void left();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int linesShown() const;
    int linesAt(int width) const;
    static int heightForLines(int lines);
    void placeEntry();
    QWidget* entry() const;

    ViewEnv m_env;
    Look m_look;
    QString m_text;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_lines = nullptr;
    std::optional<int> m_focusRequest;
    bool m_shownOnce = false;
};

} // namespace Ferrow
