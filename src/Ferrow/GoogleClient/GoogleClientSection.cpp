/*
 * Shows whose Google client the Drive remotes use, with buttons that open the sheets for changing
 * that. The section keeps no copy of the client: refresh() asks the host for everything again,
 * once at the end of construction and then whenever the host reports a change. The static
 * functions work out the texts and the reason Switch all is off from the host or a count alone, so
 * they can be used without a section. Clicks pass outward, either to the `open` callback or, for
 * the keyring, to a task the host owns.
 */
#include "Ferrow/GoogleClient/GoogleClientSection.h"

#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/FactRow.h"
#include "Ferrow/GoogleClient/GoogleClientHost.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

CapsButton* button(const ViewEnv& env, const QString& name, const QString& title, const QString& icon,
                   const QString& help, QWidget* parent)
{
    CapsButton::Look look{title, icon};
    look.help = help;
    look.side = TipSide::above;
    auto* made = new CapsButton(env, look, parent);
    made->setObjectName(name);
    return made;
}

// The row counts as a problem with no client, and also when a client is known but the last keyring
// load failed. In that second case the value still names the client.
FactRow::Look inUseLook(const GoogleClientHost& host)
{
    FactRow::Look look;
    look.label = u"In use"_s;
    look.value = GoogleClientSection::whoseShown(host);
    look.problem = !host.googleClient() || host.googleClientUnavailable();
    look.help =
        host.googleClient()
            ? u"Whose Google client ID the Drive remotes sign in with. New Drive remotes use yours once "
              u"it is set up."_s
            : u"rclone says its shared Google client stops working during 2026. Set up your own, then "
              u"Switch all."_s;
    return look;
}

// Compares the fields that decide whether refresh() remakes the row. A further field set in
// inUseLook() has to be added here, or a change in it alone would not be shown.
bool sameLook(const FactRow::Look& a, const FactRow::Look& b)
{
    return a.label == b.label && a.value == b.value && a.problem == b.problem && a.help == b.help &&
           a.mono == b.mono;
}

} // namespace

QString GoogleClientSection::whoseShown(const GoogleClientHost& host)
{
    // A locked keyring may hold a client this launch never read: saying "rclone's shared one" would
    // be a guess.
    if (host.googleClientUnavailable() && !host.googleClient())
        return RcloneKit::GoogleClientLoad::unavailableWords();
    // Comes after the keyring test, which applies only without a client: one already known is
    // shown even if the keyring cannot be read now.
    if (const std::optional<RcloneKit::GoogleClient> client = host.googleClient())
        return u"Yours, "_s + client->shownEnd();
    return u"rclone's shared one, retired during 2026"_s;
}

// Three candidates give "Switch all (3)"; zero or less gives the title without a count.
QString GoogleClientSection::switchTitle(int candidates)
{
    if (candidates <= 0)
        return u"Switch all"_s;
    return u"Switch all ("_s + QString::number(candidates) + u")"_s;
}

// Gives the first reason that applies, or none when a switch can start. The client is tested
// first, since a count of remotes to move means little without one to move them to.
std::optional<QString> GoogleClientSection::whySwitchIsOff(const GoogleClientHost& host)
{
    if (!host.googleClient())
        return u"Set up your own client ID first."_s;
    if (host.switchCandidateCount() <= 0)
        return u"Every Drive remote is on your client ID already."_s;
    return std::nullopt;
}

// The host is kept by reference and must outlive the section.
GoogleClientSection::GoogleClientSection(const ViewEnv& env, GoogleClientHost& host, Open open,
                                         QWidget* parent)
    : QWidget(parent), m_env(env), m_host(host), m_open(std::move(open))
{
    setObjectName(u"googleClientSection"_s);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);
    m_inUse = new FactRow(env, inUseLook(host), this);
    m_column->addWidget(m_inUse);

    auto* buttons = new QWidget(this);
    buttons->setMinimumHeight(40);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);
    m_tryAgain = button(env, u"tryKeyringAgain"_s, u"Try again"_s, u"arrow.clockwise"_s,
                        u"Ask the keyring for your client ID again."_s, buttons);
    m_guide = button(
        env, u"clientGuide"_s, u"How to get one"_s, u"list.number"_s,
        u"The steps to make your own client ID in Google Cloud, each with a button to its page."_s, buttons);
    m_setup =
        button(env, u"clientSetup"_s, u"Set up"_s, u"key"_s,
               u"Give Ferrow the file Google offers for your client ID, or paste its two values."_s, buttons);
    // The title without a count holds only until refresh() below puts in the real number.
    m_switch = button(env, u"clientSwitch"_s, switchTitle(0), u"arrow.left.arrow.right.circle"_s,
                      u"Move every Drive remote that is not on your client ID yet, one Google sign-in at a "
                      u"time."_s,
                      buttons);
    row->addStretch(1);
    for (CapsButton* b : {m_tryAgain, m_guide, m_setup, m_switch})
        row->addWidget(b, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_column->addWidget(buttons);

    // Nobody awaits the load here, so the host's task owner holds it and it can finish after the
    // section is gone. The click changes nothing on screen itself; the result arrives through
    // whenChanged().
    connect(m_tryAgain, &CapsButton::clicked, this,
            [this] { m_host.tasks().start(m_host.loadGoogleClient()); });
    connect(m_guide, &CapsButton::clicked, this, [this] { m_open(ClientSheet::guide); });
    connect(m_setup, &CapsButton::clicked, this, [this] { m_open(ClientSheet::setup); });
    connect(m_switch, &CapsButton::clicked, this, [this] { m_open(ClientSheet::switchAll); });
    // Passing the section as context ends the calls when it goes, so the captured pointer is not
    // used afterward.
    host.whenChanged(this, [this] { refresh(); });
    refresh();
}

void GoogleClientSection::refresh()
{
    const FactRow::Look look = inUseLook(m_host);
    if (!sameLook(look, m_inUse->look())) {
        // The row's sign and tip are set when it is made: a changed problem makes it anew.
        auto* fresh = new FactRow(m_env, look, this);
        // replaceWidget() hands back the layout item of the old row, which the caller must delete.
        // That does not delete the row widget, so it is disposed of separately below.
        delete m_column->replaceWidget(m_inUse, fresh);
        m_inUse->deleteLater();
        m_inUse->hide();
        m_inUse = fresh;
        m_inUse->show();
    }
    const bool own = m_host.googleClient().has_value();
    const std::optional<QString> whyOff = whySwitchIsOff(m_host);
    m_tryAgain->setVisible(m_host.googleClientUnavailable());
    // Without a client, Set up is emphasized and Switch all is off. With one and two remotes to
    // move, the emphasis passes to Switch all; with none to move, neither has it.
    m_setup->setEmphasis(!own);
    m_switch->setTitle(switchTitle(m_host.switchCandidateCount()));
    m_switch->setWhyOff(whyOff);
    m_switch->setEnabledLook(!whyOff);
    m_switch->setEmphasis(own && !whyOff);
}

} // namespace Ferrow
