#include "RcloneKit/StatusLink/StatusLinkStore.h"

#include "RcloneKit/Util/StateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <cmath>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

void appendString(QByteArray& out, const QString& text)
{
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '/':
            out.append("\\/");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out.append(QByteArray("\\u00") +
                           QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0'));
            else
                out.append(c);
        }
    }
    out.append('"');
}

// The shortest text that reads back as the same double, never in exponent form.
void appendSeconds(QByteArray& out, double seconds)
{
    if (!std::isfinite(seconds))
        seconds = 0;
    out.append(QByteArray::number(seconds, 'f', QLocale::FloatingPointShortest));
}

std::optional<double> optionalSeconds(const QJsonObject& object, QLatin1StringView key, bool& bad)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble()) {
        bad = true;
        return std::nullopt;
    }
    return value.toDouble();
}

std::optional<StoredStatusLink> decodeOne(const QJsonValue& element)
{
    if (!element.isObject())
        return std::nullopt;
    const QJsonObject o = element.toObject();
    const QJsonValue id = o.value("id"_L1);
    const QJsonValue upload = o.value("upload"_L1);
    const QJsonValue name = o.value("name"_L1);
    const QJsonValue made = o.value("made"_L1);
    const QJsonValue state = o.value("state"_L1);
    if (!id.isString() || !upload.isString() || !name.isString() || !made.isDouble() || !state.isString())
        return std::nullopt;
    // The hyphenated form alone, as it is written; QUuid would also take braces.
    const QString uploadText = upload.toString();
    const QUuid uuid = QUuid::fromString(uploadText);
    if (uploadText.size() != 36 || (uuid.isNull() && uploadText != QUuid().toString(QUuid::WithoutBraces)))
        return std::nullopt;
    const std::optional<StatusLinkState> linkState = statusLinkStateFrom(state.toString());
    if (!linkState)
        return std::nullopt;
    StoredStatusLink link;
    link.id = id.toString();
    link.upload = uuid;
    link.name = name.toString();
    link.made = made.toDouble();
    link.state = *linkState;
    bool bad = false;
    link.lastWrite = optionalSeconds(o, "lastWrite"_L1, bad);
    link.finalLanded = optionalSeconds(o, "finalLanded"_L1, bad);
    link.endedAt = optionalSeconds(o, "endedAt"_L1, bad);
    const QJsonValue uid = o.value("uid"_L1);
    if (uid.isString())
        link.uid = uid.toString();
    else if (!uid.isUndefined() && !uid.isNull())
        bad = true;
    if (bad)
        return std::nullopt;
    return link;
}

} // namespace

QString stateText(StatusLinkState state)
{
    switch (state) {
    case StatusLinkState::live:
        return u"live"_s;
    case StatusLinkState::cancelPending:
        return u"cancelPending"_s;
    case StatusLinkState::ended:
        return u"ended"_s;
    }
    return {};
}

std::optional<StatusLinkState> statusLinkStateFrom(QStringView text)
{
    for (StatusLinkState state :
         {StatusLinkState::live, StatusLinkState::cancelPending, StatusLinkState::ended})
        if (text == stateText(state))
            return state;
    return std::nullopt;
}

StatusLinkStore StatusLinkStore::standard()
{
    return StatusLinkStore(StateFile::path(QString::fromLatin1(fileName)));
}

StatusLinkStore::StatusLinkStore(std::optional<QString> file) : m_file(std::move(file)) {}

QByteArray StatusLinkStore::encode(const QList<StoredStatusLink>& links)
{
    QByteArray out("[");
    bool firstLink = true;
    for (const StoredStatusLink& link : links) {
        if (!firstLink)
            out.append(',');
        firstLink = false;
        // Keys in sorted order: endedAt, finalLanded, id, lastWrite, made, name, state, uid, upload.
        out.append('{');
        bool first = true;
        const auto key = [&](const char* name) {
            if (!first)
                out.append(',');
            first = false;
            out.append('"').append(name).append("\":");
        };
        if (link.endedAt) {
            key("endedAt");
            appendSeconds(out, *link.endedAt);
        }
        if (link.finalLanded) {
            key("finalLanded");
            appendSeconds(out, *link.finalLanded);
        }
        key("id");
        appendString(out, link.id);
        if (link.lastWrite) {
            key("lastWrite");
            appendSeconds(out, *link.lastWrite);
        }
        key("made");
        appendSeconds(out, link.made);
        key("name");
        appendString(out, link.name);
        key("state");
        appendString(out, stateText(link.state));
        if (link.uid) {
            key("uid");
            appendString(out, *link.uid);
        }
        key("upload");
        appendString(out, link.upload.toString(QUuid::WithoutBraces).toUpper());
        out.append('}');
    }
    out.append(']');
    return out;
}

std::optional<QList<StoredStatusLink>> StatusLinkStore::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<StoredStatusLink> links;
    for (const QJsonValue& element : document.array()) {
        std::optional<StoredStatusLink> link = decodeOne(element);
        if (!link)
            return std::nullopt;
        links.append(std::move(*link));
    }
    return links;
}

StatusLinkLoad StatusLinkStore::load()
{
    if (!m_file)
        return StatusLinkLoad{m_memory, false, std::nullopt};
    const QFileInfo info(*m_file);
    if (!info.exists() && !info.isSymLink())
        return {};
    const StateFile::Contents read = StateFile::read(*m_file);
    // What was no file at all has been moved aside by the read itself.
    if (read.kind == StateFile::Contents::Kind::missing)
        return {};
    if (read.kind == StateFile::Contents::Kind::read) {
        if (std::optional<QList<StoredStatusLink>> links = decode(read.bytes))
            return StatusLinkLoad{std::move(*links), false, std::nullopt};
    }
    // There but not readable as links: kept aside, since the next save would otherwise replace the
    // only record of links whose nodes still live in the database.
    StatusLinkLoad found{{}, true, StateFile::setAside(*m_file)};
    m_unreadableInPlace = !found.setAside;
    return found;
}

std::optional<QString> StatusLinkStore::save(const QList<StoredStatusLink>& links)
{
    if (!m_file) {
        m_memory = links;
        return std::nullopt;
    }
    if (m_unreadableInPlace) {
        if (!StateFile::setAside(*m_file) && QFileInfo::exists(*m_file))
            return u"%1 could not be read and could not be set aside, so it is not replaced."_s.arg(
                QDir::toNativeSeparators(*m_file));
        m_unreadableInPlace = false;
    }
    const QString folder = QFileInfo(*m_file).absolutePath();
    QFile::remove(QDir(folder).filePath(QString::fromLatin1(oldTemporaryName)));
    return StateFile::write(*m_file, encode(links));
}

} // namespace RcloneKit
