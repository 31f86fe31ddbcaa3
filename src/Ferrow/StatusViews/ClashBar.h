#pragma once

#include "Ferrow/Brand/ViewEnv.h"

#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace Ferrow {

class BrandLabel;
class BrandToggle;
class CapsButton;
class ClashQuestions;

// The strip over the status list that puts every open "file is there already" question at once: how
// many files, the first three names, and Replace or Skip, with a switch to make the answer standing.
// The switch starts off each time the bar is made.
class ClashBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClashBar)

public:
    ClashBar(const ViewEnv& env, ClashQuestions& questions, QWidget* parent = nullptr);

    // Reads the questions again.
    void refresh();

    BrandLabel* titleLabel() const { return m_title; }
    QStringList shownNames() const;
    // The remainder line, empty when every name shows.
    QString remainder() const;
    QString namesTip() const;
    BrandToggle* rememberSwitch() const { return m_remember; }
    CapsButton* replaceButton() const { return m_replace; }
    CapsButton* skipButton() const { return m_skip; }

    static QString title(qint64 count);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ViewEnv m_env;
    ClashQuestions& m_questions;
    BrandLabel* m_title = nullptr;
    QWidget* m_namesBox = nullptr;
    QVBoxLayout* m_names = nullptr;
    QList<QWidget*> m_nameViews;
    QStringList m_shown;
    QString m_remainder;
    BrandToggle* m_remember = nullptr;
    CapsButton* m_replace = nullptr;
    CapsButton* m_skip = nullptr;
};

} // namespace Ferrow
