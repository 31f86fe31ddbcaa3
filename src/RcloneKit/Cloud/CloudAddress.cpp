/*
 * Builds request addresses and form values from text that is percent-escaped here, before QUrl
 * sees it. The two address functions hand the escaped text over in strict mode, so QUrl takes the
 * escapes as they stand and does not escape the percent signs again. Each function works on its
 * arguments alone and shares no state.
 */
#include "RcloneKit/Cloud/CloudAddress.h"

using namespace Qt::StringLiterals;

namespace RcloneKit::CloudAddress {

QUrl appending(const QUrl& base, QStringView path)
{
    QUrl url = base;
    QString joined = base.path(QUrl::FullyEncoded);
    if (!joined.endsWith(u'/'))
        joined += u'/';
    // Slashes and colons stay bare: a base path "/api" with "v1/accounts:signInWithIdp" gives
    // "/api/v1/accounts:signInWithIdp".
    joined += QString::fromLatin1(QUrl::toPercentEncoding(path.toString(), "/:"));
    url.setPath(joined, QUrl::StrictMode);
    return url;
}

QUrl withQuery(QUrl url, const std::vector<std::pair<QString, QString>>& items)
{
    QString query;
    for (const auto& [name, value] : items) {
        if (!query.isEmpty())
            query += u'&';
        query += QString::fromLatin1(QUrl::toPercentEncoding(name)) + u'=' +
                 QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    // A null text removes the old query together with its "?".
    if (items.empty())
        url.setQuery(QString());
    else
        url.setQuery(query, QUrl::StrictMode);
    return url;
}

QString formValue(QStringView text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t scalar = text[i].unicode();
        if (QChar::isSurrogate(scalar)) {
            if (!QChar::isHighSurrogate(scalar) || i + 1 == text.size() || !text[i + 1].isLowSurrogate())
                return QString();
            scalar = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const QChar::Category category = QChar::category(scalar);
        // Both ranges lean on the order of QChar::Category, where marks run straight into numbers.
        // "é" is kept, while "€", a currency symbol, becomes "%E2%82%AC".
        const bool kept = (category >= QChar::Mark_NonSpacing && category <= QChar::Number_Other) ||
                          (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other) ||
                          scalar == U'-' || scalar == U'.' || scalar == U'_' || scalar == U'~';
        const QString one = QString::fromUcs4(&scalar, 1);
        if (kept) {
            out += one;
            continue;
        }
        for (const char byte : one.toUtf8()) {
            // Unsigned, because a negative char would shift to a negative index into `hex`.
            const auto b = static_cast<unsigned char>(byte);
            out += u'%';
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0xF]);
        }
    }
    return out;
}

} // namespace RcloneKit::CloudAddress
