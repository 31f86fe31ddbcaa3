#pragma once

#include <QString>

// The made-up people, companies, folders and hosts of the snapshot scenes. Each text stands for one
// role everywhere it is used, and keeps its length: the layouts are judged by these lengths.
namespace Ferrow::Snapshot::Words {

// Addresses under the sample mail domain (11 characters, the one the plain sample model uses too).
inline QString personal()
{
    return QStringLiteral("ana@example.com");
}
// The same form under a second domain of the same length.
inline QString secondPersonal()
{
    return QStringLiteral("ana@example.net");
}
inline QString archive()
{
    return QStringLiteral("archive@example.com");
}
inline QString reviews()
{
    return QStringLiteral("reviews@example.com");
}
inline QString studio()
{
    return QStringLiteral("studio@example.com");
}
inline QString newAccount()
{
    return QStringLiteral("new.account@example.com");
}
inline QString delivery()
{
    return QStringLiteral("client.delivery@example.com");
}
// A job title and a company name run together: 41 characters before the domain.
inline QString longAddress()
{
    return QStringLiteral("seniorpostproductioncoordinatorbrightwave@example.com");
}

// Nine dot-separated words before a 45-character domain that holds the company word: 94 characters.
inline QString veryLongAddress()
{
    return QStringLiteral(
        "annie.and.all.the.post.team.of.the.colourgrading@lumenfall-international-post-production.media");
}
// A two-word, person-like name of the studio account.
inline QString studioName()
{
    return QStringLiteral("Mara Quinn");
}
// A first name, the company word joined by a hyphen to a long surname, and "Productions": 50 characters.
inline QString longDisplayName()
{
    return QStringLiteral("Maria Lumenfall-Vandermeersch-Okonkwoo Productions");
}

// A fictional client company, letters only.
inline QString company()
{
    return QStringLiteral("Lumenfall");
}
// Eight katakana with a middle dot among them, a blank, and a Latin word beginning with "Ø".
inline QString mixedScriptName()
{
    return QStringLiteral("デザイン・チーム Ørsted");
}
// Four Vietnamese words, one letter with two marks stacked, precomposed: 17 characters, 25 bytes.
inline QString vietnameseName()
{
    return QStringLiteral("Phạm Đức Ngọc Ánh");
}
// Two Arabic words, written right to left: 9 characters, 17 bytes.
inline QString arabicName()
{
    return QStringLiteral("أحمد سعيد");
}
// A person's first name of two letters.
inline QString twoLetterName()
{
    return QStringLiteral("Jo");
}

// Hosts on the local network of 9, 10 and 13 characters.
inline QString rackHost()
{
    return QStringLiteral("rack.home");
}
inline QString studioHost()
{
    return QStringLiteral("studio.lan");
}
inline QString editBayHost()
{
    return QStringLiteral("editbay.local");
}

// A home folder that is never the running user's, and Ferrow's data folder in it.
inline QString home()
{
    return QStringLiteral("/home/sample");
}
inline QString dataFolder()
{
    return home() + QStringLiteral("/.local/share/Ferrow");
}
inline QString reports()
{
    return dataFolder() + QStringLiteral("/Reports");
}

} // namespace Ferrow::Snapshot::Words
