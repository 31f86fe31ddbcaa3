#pragma once

#include "Ferrow/Brand/ViewEnv.h"

#include <QString>
#include <QWidget>
#include <optional>

class QLineEdit;

namespace Ferrow {

class IconButton;

// Reading a typed whole number: trimmed of blanks, at most six ASCII characters, an optional sign
// and digits; a number outside the range is brought to the nearest bound, never refused.
namespace CounterEntry {
std::optional<int> value(const QString& typed, int lowest, int highest);
}

// A number row: its label, Fewer and More buttons that move the value by a step within a range, and
// a box that shows the number with its unit and takes a typed one. The caller owns the value:
// `edited` asks for a new one, and `setValue` shows it. In a picture the number is plain text.
class Counter final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Counter)

public:
    struct Look {
        QString label;
        int lowest = 0;
        int highest = 0;
        int step = 1;
        QString unit;
        std::optional<QString> help;
    };
    Counter(const ViewEnv& env, Look look, int value, QWidget* parent = nullptr);

    int value() const { return m_value; }
    // A change from outside; the text being typed is left alone until the typing ends.
    void setValue(int value);
    // The text in the box now.
    QString typed() const;
    bool typing() const;
    // Reads the typed text as Return would.
    void commit();
    IconButton* fewerButton() const { return m_fewer; }
    IconButton* moreButton() const { return m_more; }
    QLineEdit* entry() const { return m_entry; }

signals:
    void edited(int value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void change(int value);
    void showValue();

    ViewEnv m_env;
    Look m_look;
    int m_value;
    IconButton* m_fewer = nullptr;
    IconButton* m_more = nullptr;
    QWidget* m_box = nullptr;
    QLineEdit* m_entry = nullptr;
};

} // namespace Ferrow
