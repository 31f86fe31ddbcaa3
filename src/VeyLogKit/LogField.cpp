/*
 * Turns texts, UUIDs and numbers into string-backed fields, so the number 42 and the text "42"
 * under one key compare equal.
 */
#include "VeyLogKit/LogField.h"

#include "VeyLogKit/Grammar.h"

namespace VeyLogKit {

LogField LogField::ref(LogConstant key, std::string_view text)
{
    return {key.text, Ref{std::string(text)}};
}

LogField LogField::ref(LogConstant key, QStringView text)
{
    return {key.text, Ref{text.toUtf8().toStdString()}};
}

LogField LogField::ref(LogConstant key, const QUuid& id)
{
    // QUuid prints lower-case hex digits; without the upper-casing, this field would differ from
    // one made from the same id's upper-case text.
    return {key.text, Ref{id.toString(QUuid::WithoutBraces).toUpper().toStdString()}};
}

LogField LogField::ref(LogConstant key, std::int64_t number)
{
    return {key.text, Ref{std::to_string(number)}};
}

std::optional<LogField> LogField::server(std::string_view host, std::optional<long long> port)
{
    std::optional<std::string> text = Grammar::server(host, port);
    if (!text)
        return std::nullopt;
    return LogField{"server", Server{std::move(*text)}};
}

} // namespace VeyLogKit
