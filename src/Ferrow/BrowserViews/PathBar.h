#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "RcloneKit/Remotes/RemoteLocation.h"

#include <QList>
#include <QWidget>
#include <optional>

class QHBoxLayout;

namespace Ferrow {

class BrandField;
class BrowserModel;
class Eyebrow;
class FirstFit;
class IconButton;

// How a trail of crumbs folds its middle away: the head (the remote's top, with the Shared with me
// top when it follows), the hidden middle (never empty) and the last `keepLast` crumbs.
namespace PathFold {
struct Split {
    QList<RcloneKit::RemoteLocation> head;
    QList<RcloneKit::RemoteLocation> hidden;
    QList<RcloneKit::RemoteLocation> tail;
};
std::optional<Split> split(const QList<RcloneKit::RemoteLocation>& trail, int keepLast);
// The fold menu's tip for `hidden` folders.
QString tip(qsizetype hidden);
} // namespace PathFold

// The strip across the top of a panel: Back, Forward, Enclosing folder and Refresh, the open place as
// crumbs that fold their middle into a "…" menu when the row does not fit, a quiet "Updating" while a
// folder already on screen is slow to list again, and a field to type a path in. Only the typed text
// is its own; the place, the history and the typing mode are the panel model's.
class PathBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PathBar)

public:
    static constexpr int height = 58;
    // Below this width the bar closes up its margins and gaps, leaving the crumbs what it can.
    static constexpr int compactWidth = 380;

    PathBar(BrowserModel& browser, const ViewEnv& env, QWidget* parent = nullptr);

    // The crumbs of the open place (this computer's root never has one of its own).
    QList<RcloneKit::RemoteLocation> crumbs() const;
    // The text typing starts with.
    QString typedStart() const;
    void beginTyping();
    // Which of the five rows of crumbs shows now (0 to 4), and the titles of each, "…" for a fold.
    int shownCandidate() const;
    QStringList candidateTitles(int candidate) const;
    bool showsUpdating() const;
    bool typing() const;
    BrandField* field() const { return m_field; }
    IconButton* button(int index) const { return m_buttons.value(index); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void follow();
    void rebuildTrail();
    void fitButtons();
    // How a row begins: with the remote's top (folding its middle when `keepLast` asks), with the fold
    // of every crumb but the last, or with the open folder's name and nothing else.
    enum class Ends { head, foldToName, nameAlone };
    QWidget* row(const QList<RcloneKit::RemoteLocation>& trail, int keepLast, Ends ends);
    // `alone`: without the separator before it, as the only crumb of its row.
    QWidget* crumb(const RcloneKit::RemoteLocation& location, int index, bool last, bool alone = false);
    QString crumbTitle(const RcloneKit::RemoteLocation& location, int index) const;
    QWidget* foldMenu(const QList<RcloneKit::RemoteLocation>& hidden, bool startsAtTop);

    BrowserModel& m_browser;
    ViewEnv m_env;
    QList<IconButton*> m_buttons;
    QWidget* m_trail = nullptr;
    QHBoxLayout* m_trailLayout = nullptr;
    FirstFit* m_fit = nullptr;
    QWidget* m_nameAlone = nullptr;
    QList<QStringList> m_titles;
    BrandField* m_field = nullptr;
    Eyebrow* m_updating = nullptr;
    std::optional<RcloneKit::RemoteLocation> m_shownPlace;
    bool m_shownOnce = false;
    bool m_wasEditing = false;
};

} // namespace Ferrow
