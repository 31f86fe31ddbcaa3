#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QPainter;

namespace Ferrow {

// How an account shows its face: its picture, the initial of its name, or a neutral person symbol.
struct AvatarSpec {
    enum class Kind { picture, initial, unknown };

    Kind kind = Kind::unknown;
    // Pictures are equal only when they are the same image object, never by their pixels.
    std::shared_ptr<const QImage> picture;
    QString initial;

    static AvatarSpec ofInitial(const QString& text) { return {Kind::initial, nullptr, text}; }
    static AvatarSpec ofPicture(std::shared_ptr<const QImage> image) { return {Kind::picture, image, {}}; }
    // The first letter or digit of the trimmed text, upper-cased by the full mapping (so it may be longer
    // than one character); none when the text has none.
    static std::optional<QString> initialOf(const std::optional<QString>& text);
    // The initial of the text, else the person symbol.
    static AvatarSpec of(const std::optional<QString>& text);
    bool operator==(const AvatarSpec& other) const;
};

// An account's avatar: a circle `size` across with a 1-point ring inside its edge. Hidden from
// accessibility; rows that draw many avatars call `paint` instead of making one widget each.
class AccountAvatar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountAvatar)

public:
    AccountAvatar(AvatarSpec spec, qreal size, QWidget* parent = nullptr);

    const AvatarSpec& spec() const { return m_spec; }
    QSize sizeHint() const override;
    // The initial's size in points: 15, or 18 on an avatar wider than 32.
    static qreal initialPoints(qreal size);
    // Draws the avatar in the circle of `size` centred on `center`.
    static void paint(QPainter& painter, const QPointF& center, const AvatarSpec& spec, qreal size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AvatarSpec m_spec;
    qreal m_size;
};

} // namespace Ferrow
