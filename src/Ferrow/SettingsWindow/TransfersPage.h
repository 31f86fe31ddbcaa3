#pragma once

#include "Ferrow/Brand/ViewEnv.h"

#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace Ferrow {

class BrandToggle;
class Counter;
class Segmented;
class SettingsHost;
class SettingsSection;

// The Transfers page: how many transfers run at once, the speed-test section's place, what happens
// when a file is there already, and whether finished uploads notify. Each row edits one setting and
// follows it when it changes elsewhere; there is nothing to save.
class TransfersPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransfersPage)

public:
    // Makes the speed-test section, which draws its own heading and rows; none leaves its place empty.
    using SectionMaker = std::function<QWidget*(QWidget* parent)>;

    TransfersPage(const ViewEnv& env, SettingsHost& host, const SectionMaker& tuneSection,
                  QWidget* parent = nullptr);

    Counter* jobsCounter() const { return m_jobs; }
    Segmented* clashChooser() const { return m_clash; }
    BrandToggle* notifyToggle() const { return m_notify; }
    QList<SettingsSection*> sections() const;

private:
    void follow(const QString& key);

    SettingsHost& m_host;
    QVBoxLayout* m_column = nullptr;
    Counter* m_jobs = nullptr;
    Segmented* m_clash = nullptr;
    BrandToggle* m_notify = nullptr;
};

} // namespace Ferrow
