#pragma once

#include "Ferrow/BrowserViews/SidebarRows.h"

#include <QWidget>

namespace Ferrow {

class Logos;

// The sidebar's list drawn as a still picture: the two headings, this computer's places as their rows,
// and each group as one line with its remotes under it. No meter, lamp, logo, selection or tip; what
// does not fit the space it is given is cut off at its edges.
class SidebarPicture final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarPicture)

public:
    // One line of the picture: a heading, a place, a group or a remote, with its inset.
    struct Line {
        enum class Kind { heading, device, group, remote };
        Kind kind = Kind::heading;
        QString text;
        qreal inset = 16;
        // A remote whose account is being asked for now.
        bool checking = false;
        bool operator==(const Line&) const = default;
    };
    static constexpr qreal kLineHeight = 28;

    SidebarPicture(Logos& logos, QWidget* parent = nullptr);

    // The groups come from the sidebar's own rows: an account's title stands for its group.
    void setContent(const SidebarContent& content);
    const QList<Line>& lines() const { return m_lines; }
    static QList<Line> linesOf(const SidebarContent& content);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Logos& m_logos;
    SidebarContent m_content;
    QList<Line> m_lines;
};

} // namespace Ferrow
