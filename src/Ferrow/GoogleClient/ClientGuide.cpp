/*
 * Holds the fixed texts and console addresses of the step guide, with the address bases put in by
 * the build. The tables belong together by step: `steps` and `tips` match by position from 0,
 * while `marks` and `scopesStep` count from 1. Adding, removing or moving a step therefore means
 * changing all of them together.
 */
#include "Ferrow/GoogleClient/ClientGuide.h"

#ifndef FERROW_GOOGLE_CONSOLE
#error "FERROW_GOOGLE_CONSOLE is set by the build"
#endif
#ifndef FERROW_GOOGLE_DRIVE_SERVICE
#error "FERROW_GOOGLE_DRIVE_SERVICE is set by the build"
#endif
#ifndef FERROW_GOOGLE_SCOPE_BASE
#error "FERROW_GOOGLE_SCOPE_BASE is set by the build"
#endif

using namespace Qt::StringLiterals;

namespace Ferrow::ClientGuide {

namespace {

// The slash is put in here, so paths are given without a leading one.
QUrl page(const QString& path)
{
    return QUrl(QStringLiteral(FERROW_GOOGLE_CONSOLE) + u"/"_s + path);
}

} // namespace

// The table is built on the first call and lives until the program ends, so the reference may be
// kept. The seventh step has a button but no address, which is how the sheet knows to open the
// setup; the eighth has neither and gets no button.
const QList<Step>& steps()
{
    static const QList<Step> table{
        {u"Make a new project in Google Cloud. Any name will do."_s, u"New project"_s,
         page(u"projectcreate"_s)},
        {u"Turn on the Google Drive API in that project."_s, u"Drive API"_s,
         page(u"apis/enableflow;apiid="_s + QStringLiteral(FERROW_GOOGLE_DRIVE_SERVICE))},
        {u"In Branding, press Get started, give an app name and your email, and pick External."_s,
         u"Branding"_s, page(u"auth/branding"_s)},
        {u"In Audience, press Publish app so the status says In production."_s, u"Audience"_s,
         page(u"auth/audience"_s)},
        {u"In Data access, paste the scopes this button copies into Manually add scopes, then Update and Save."_s,
         u"Data access"_s, page(u"auth/scopes"_s)},
        {u"In Clients, create a Desktop app client and download its JSON at once: Google shows the secret "
         u"only "
         u"then."_s,
         u"Clients"_s, page(u"auth/clients"_s)},
        {u"Back here, press Set up and drop that file on it."_s, u"Set up"_s, std::nullopt},
        {u"At sign-in, Google says it hasn't verified this app: press Advanced, then go on to your app."_s,
         QString(), std::nullopt},
    };
    return table;
}

const QHash<int, QString>& marks()
{
    // Keys are step numbers: 4 is the Audience step, at position 3 in `steps`, and 8 is the
    // sign-in step. Other steps have no entry.
    static const QHash<int, QString> table{
        {4, u"Left on Testing, every sign-in ends after 7 days."_s},
        {8, u"It is your own app."_s},
    };
    return table;
}

const QStringList& tips()
{
    // One entry for each step. The last is empty, for the step without a button, and keeps the
    // list as long as `steps`.
    static const QStringList table{
        u"Open Google Cloud's page for a new project."_s,
        u"Open the Google Drive API's page, ready to turn it on."_s,
        u"Open Branding. If it says it is not configured yet, press Get started."_s,
        u"Open Audience. If Publish app is grey, Google wants a home page and a privacy policy link in "
        u"Branding "
        u"first."_s,
        u"Open Data access, with the three Drive scopes rclone names copied, ready to paste."_s,
        u"Open Clients. Google shows the secret only once, so download the JSON there and then."_s,
        u"Close the steps and open Set up."_s,
        QString(),
    };
    return table;
}

QString scopes()
{
    // The scopes share one base, so a build with another base changes all three at once.
    const QString base = QStringLiteral(FERROW_GOOGLE_SCOPE_BASE);
    return QStringList{base + u"/auth/docs"_s, base + u"/auth/drive"_s,
                       base + u"/auth/drive.metadata.readonly"_s}
        .join(u',');
}

} // namespace Ferrow::ClientGuide
