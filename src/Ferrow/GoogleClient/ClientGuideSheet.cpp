/*
 * Builds the step guide as a widget and acts on its buttons. The constructor makes one row for
 * each entry of `ClientGuide::steps`, and each row records its button and the box around it, which
 * are then set to a common width. A click goes through `press` with the step's number, which looks
 * the step up again and either calls the setup callback or opens a console page. `present` puts
 * the sheet in a frame and ties dismissal of that frame to the same close callback as the Close
 * button.
 */
#include "Ferrow/GoogleClient/ClientGuideSheet.h"

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/GoogleClient/ClientSheetParts.h"
#include "Ferrow/Services/Desktop.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace Ferrow {

ClientGuideSheet::ClientGuideSheet(const ViewEnv& env, Desktop& desktop, std::function<void()> close,
                                   std::function<void()> setUp, QWidget* parent)
    : QWidget(parent), m_env(env), m_desktop(desktop), m_closeAction(std::move(close)),
      m_setUp(std::move(setUp))
{
    setObjectName(u"clientGuide"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    auto* steps = new QWidget(this);
    auto* stepColumn = new QVBoxLayout(steps);
    stepColumn->setContentsMargins(0, 0, 0, 0);
    stepColumn->setSpacing(10);
    const QList<ClientGuide::Step>& table = ClientGuide::steps();
    // `row` appends to `m_buttons` and `m_columns`, so rows must be made in step order for
    // positions to match. Numbers shown and passed to `press` start at 1, one more than the index.
    for (qsizetype i = 0; i < table.size(); ++i)
        stepColumn->addWidget(row(static_cast<int>(i) + 1, table.at(i)));
    // Every row keeps the widest button's room, so the buttons line up and the words take the rest.
    for (const CapsButton* button : m_buttons)
        if (button)
            m_buttonColumn = std::max(m_buttonColumn, button->sizeHint().width());
    // This needs a second pass, since the widest button is known only once every row exists. With
    // buttons 90, 140 and 110 wide, each box becomes 140.
    for (QWidget* room : m_columns)
        room->setFixedWidth(m_buttonColumn);
    column->addWidget(steps);

    auto* buttons = new QWidget(this);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(18);
    buttonRow->addStretch(1);
    CapsButton::Look closeLook{u"Close"_s, u"xmark"_s, true};
    closeLook.help = u"Close this without doing anything."_s;
    closeLook.side = TipSide::above;
    m_close = new CapsButton(env, closeLook, buttons);
    m_close->setObjectName(u"close"_s);
    connect(m_close, &CapsButton::clicked, this, [this] { m_closeAction(); });
    buttonRow->addWidget(m_close, 0, Qt::AlignVCenter);
    column->addWidget(buttons);
}

QWidget* ClientGuideSheet::row(int number, const ClientGuide::Step& step)
{
    auto* line = new QWidget(this);
    line->setMinimumHeight(36);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    const QFont face = Fonts::face(Fonts::Face::latoRegular, 15);
    // The first line of words sits level with a button's title, as a shared baseline would place it.
    CapsButton::Look probe{u"X"_s, u"link"_s};
    // Half the difference in height centres a line of text against a button. A button 36 high and
    // a font 18 high give a lift of 9; a font taller than the button gives 0, never a negative
    // margin. The probe button is a temporary that is gone after this statement.
    const int lift =
        std::max(0, (CapsButton(m_env, probe).sizeHint().height() - QFontMetrics(face).height()) / 2);

    auto* figureBox = new QWidget(line);
    auto* figureColumn = new QVBoxLayout(figureBox);
    figureColumn->setContentsMargins(0, lift, 0, 0);
    auto* figure = new BrandLabel(
        QString::number(number),
        {Fonts::figures(15), Palette::textSecondary(), 1, Cut::none, Qt::AlignRight | Qt::AlignTop, 0},
        figureBox);
    figure->setFixedWidth(24);
    figureColumn->addWidget(figure);
    layout->addWidget(figureBox, 0, Qt::AlignTop);

    auto* text = new QWidget(line);
    // The number and the words take the same top margin, so their first lines stay level however
    // many lines the words wrap to.
    auto* textColumn = new QVBoxLayout(text);
    textColumn->setContentsMargins(0, lift, 0, 0);
    textColumn->setSpacing(4);
    auto* words = new BrandLabel(
        step.words, {face, Palette::text(), 1000, Cut::none, Qt::AlignLeft | Qt::AlignTop, 0}, text);
    words->setObjectName(u"stepWords"_s);
    words->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    textColumn->addWidget(words);
    // `number` is the step number from 1, as the keys of `marks` are, so it is used without the
    // shift that `tips` needs.
    if (ClientGuide::marks().contains(number)) {
        auto* mark = new WarningLine(ClientGuide::marks().value(number), text);
        mark->setObjectName(u"stepMark"_s);
        textColumn->addWidget(mark);
    }
    layout->addWidget(text, 1, Qt::AlignTop);

    // The box is made even for a step without a button, so the words of that row end where the
    // others do.
    auto* room = new QWidget(line);
    auto* roomRow = new QHBoxLayout(room);
    roomRow->setContentsMargins(0, 0, 0, 0);
    roomRow->setSpacing(0);
    roomRow->addStretch(1);
    CapsButton* button = nullptr;
    if (!step.button.isEmpty()) {
        // The link sign marks buttons that open a web page; the step that leads to the setup sheet
        // has no address and shows the key.
        CapsButton::Look look{step.button, step.url ? u"link"_s : u"key"_s};
        look.help = ClientGuide::tips().value(number - 1);
        look.side = TipSide::above;
        button = new CapsButton(m_env, look, room);
        button->setObjectName(u"step"_s + QString::number(number));
        // The click passes the number and not the step, so `press` can also be called directly and
        // does the same.
        connect(button, &CapsButton::clicked, this, [this, number] { press(number); });
        roomRow->addWidget(button, 0, Qt::AlignTop);
    }
    layout->addWidget(room, 0, Qt::AlignTop);
    // A null button is appended too. Skipping it would shift the positions that `stepButton`
    // answers by, and it is why the width loop tests each pointer.
    m_buttons.append(button);
    m_columns.append(room);
    return line;
}

void ClientGuideSheet::press(int number)
{
    // `value` gives an empty step for a number out of range, such as 0 or 9, so those end at the
    // next test just like the step without a button.
    const ClientGuide::Step step = ClientGuide::steps().value(number - 1);
    if (step.button.isEmpty())
        return;
    // The callback may close this sheet, so nothing of it is used afterwards.
    if (!step.url) {
        m_setUp();
        return;
    }
    // The copy comes before the page opens, so the scopes are ready to paste when the browser
    // comes to the front. Without a clipboard the page still opens.
    if (number == ClientGuide::scopesStep) {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            // Whatever else the clipboard offered (a picture, rich text) goes: only the scopes are pasted.
            clipboard->clear();
            clipboard->setText(ClientGuide::scopes());
        }
    }
    m_desktop.openAddress(*step.url);
}

SheetFrame* ClientGuideSheet::present(const ViewEnv& env, Desktop& desktop, std::function<void()> close,
                                      std::function<void()> setUp, QWidget* window)
{
    // `close` is copied here because the frame's handler below needs it too; `setUp` has no second
    // use and is moved.
    auto* sheet = new ClientGuideSheet(env, desktop, close, std::move(setUp));
    auto* frame = new SheetFrame(
        env, {u"How to get a client ID"_s, u"list.number"_s, std::nullopt, sheetWidth}, sheet, window);
    // With the sheet as context, the connection ends when the sheet is destroyed.
    QObject::connect(frame, &QDialog::rejected, sheet, [close] { close(); });
    return frame;
}

} // namespace Ferrow
