#pragma once

// A web command that passed every check of its form, ready to be looked up and carried out. Its ids
// are the page's texts as given: short ids are looked up, never decoded.

#include "RcloneKit/Util/EnumWords.h"

#include <QString>
#include <array>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>

namespace RcloneKit {

class WebCommand {
public:
    // The page's browse operations, by their exact words "roots", "open" and "up".
    enum class BrowseOp { roots, open, up };

    struct StartNow {
        QString taskID;
        friend bool operator==(const StartNow&, const StartNow&) = default;
    };
    struct CancelTask {
        QString taskID;
        friend bool operator==(const CancelTask&, const CancelTask&) = default;
    };
    struct StopTransfer {
        QString transferID;
        friend bool operator==(const StopTransfer&, const StopTransfer&) = default;
    };
    // `folderID` names an allowed folder or a listed item, `remoteID` a remote; `path` is already clean.
    struct ScheduleUpload {
        QString folderID;
        QString remoteID;
        QString path;
        qint64 delaySeconds = 0;
        friend bool operator==(const ScheduleUpload&, const ScheduleUpload&) = default;
    };
    struct RunAgain {
        QString taskID;
        qint64 delaySeconds = 0;
        friend bool operator==(const RunAgain&, const RunAgain&) = default;
    };
    // `ref` is the id of a folder in a recent listing; "roots" has none, "open" and "up" always one.
    struct Browse {
        BrowseOp op = BrowseOp::roots;
        std::optional<QString> ref;
        friend bool operator==(const Browse&, const Browse&) = default;
    };

    // In declaration order; the index is the case.
    using Case = std::variant<StartNow, CancelTask, StopTransfer, ScheduleUpload, RunAgain, Browse>;

    template <typename T>
    requires(!std::is_same_v<std::decay_t<T>, WebCommand> && std::is_constructible_v<Case, T>) WebCommand(T c)
        : m_case(Case(std::move(c)))
    {}

    const Case& kind() const { return m_case; }
    template <typename T> bool is() const { return std::holds_alternative<T>(m_case); }
    template <typename T> const T* as() const { return std::get_if<T>(&m_case); }

    // The two commands that put a new upload in line, which the engine limits.
    bool addsUpload() const { return is<ScheduleUpload>() || is<RunAgain>(); }

    friend bool operator==(const WebCommand&, const WebCommand&) = default;

private:
    Case m_case;
};

inline std::span<const EnumWord<WebCommand::BrowseOp>> enumWords(WebCommand::BrowseOp)
{
    static constexpr std::array<EnumWord<WebCommand::BrowseOp>, 3> words{{
        {WebCommand::BrowseOp::roots, "roots"},
        {WebCommand::BrowseOp::open, "open"},
        {WebCommand::BrowseOp::up, "up"},
    }};
    return words;
}

} // namespace RcloneKit
