/*
 * Turns the bridge's typed fields into the kit's by visiting the value each one holds. Five value
 * types map one to one under the key they came with; a server's host and port go through the kit's
 * grammar first. The order of the input is kept.
 */
#include "Ferrow/Diagnostics/LogDoorKit.h"

#include "VeyLogKit/Grammar.h"

namespace Ferrow::LogDoorKit {

std::vector<VeyLogKit::LogField> fields(const DoorRecord& record)
{
    using VeyLogKit::LogField;
    std::vector<LogField> out;
    // One slot more than the input, for the "server_ok" flag that may follow.
    out.reserve(record.fields.size() + 1);
    bool refused = false;
    for (const DoorField& field : record.fields) {
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, DoorField::Int>) {
                    out.push_back({field.key, LogField::Int{value.value}});
                } else if constexpr (std::is_same_v<T, DoorField::Dec>) {
                    out.push_back({field.key, LogField::Dec{value.value}});
                } else if constexpr (std::is_same_v<T, DoorField::Bool>) {
                    out.push_back({field.key, LogField::Bool{value.value}});
                } else if constexpr (std::is_same_v<T, DoorField::Word>) {
                    out.push_back({field.key, LogField::Word{value.text}});
                } else if constexpr (std::is_same_v<T, DoorField::Ref>) {
                    out.push_back({field.key, LogField::Ref{value.text}});
                } else {
                    // The grammar takes the port as an optional long long, so a missing port stays
                    // missing instead of turning into 0.
                    std::optional<long long> port;
                    if (value.port)
                        port = static_cast<long long>(*value.port);
                    if (std::optional<std::string> server = VeyLogKit::Grammar::server(value.host, port))
                        out.push_back({"server_ref", LogField::Ref{std::move(*server)}});
                    else
                        refused = true;
                }
            },
            field.value);
    }
    // Written after the loop, so several refused servers still add the flag once.
    if (refused)
        out.push_back({"server_ok", LogField::Bool{false}});
    return out;
}

} // namespace Ferrow::LogDoorKit
