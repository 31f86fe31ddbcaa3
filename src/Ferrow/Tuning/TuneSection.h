#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Tuning/TuneModel.h"

#include <optional>

#include <QWidget>

class QVBoxLayout;

namespace Ferrow {

class CapsButton;
class Counter;
class SpeedRowView;
class TuneRunning;

// The speed-test section of the settings window's Transfers page: the data limit, the Tune or Cancel
// button, the running panel while a test runs and the speed list. It reads the model and the
// settings, and is drawn afresh whenever either changes or `refresh` is called (the queue and the
// remotes change what it shows too).
class TuneSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TuneSection)

public:
    TuneSection(const ViewEnv& env, TuneModel& tune, QWidget* parent = nullptr);

    CapsButton* button() const { return m_button; }
    Counter* limitCounter() const { return m_limit; }
    TuneRunning* running() const { return m_running; }
    QList<SpeedRowView*> rows() const { return m_rows; }

public slots:
    void refresh();

private:
    void press();

    ViewEnv m_env;
    TuneModel& m_tune;
    QVBoxLayout* m_column = nullptr;
    Counter* m_limit = nullptr;
    CapsButton* m_button = nullptr;
    QWidget* m_buttonRow = nullptr;
    TuneRunning* m_running = nullptr;
    QWidget* m_list = nullptr;
    QList<SpeedRowView*> m_rows;
    struct Shown {
        TuneModel::State state;
        std::optional<QString> whyNot;
        QList<TuneModel::Row> rows;
        QString title;
        bool operator==(const Shown&) const = default;
    };
    std::optional<Shown> m_shown;
};

} // namespace Ferrow
