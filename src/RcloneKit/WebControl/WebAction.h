#pragma once

// What the engine asks the application to do or to list, each made from one checked web command.

#include <QString>
#include <type_traits>
#include <utility>
#include <variant>

namespace RcloneKit {

class WebAction {
public:
    // Start a waiting upload task at once.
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
    // Upload an allowed folder: `folder` is its path on this computer, `remote` a remote's name and
    // `path` the folder on the remote it lands in.
    struct ScheduleUpload {
        QString folder;
        QString remote;
        QString path;
        qint64 delaySeconds = 0;
        friend bool operator==(const ScheduleUpload&, const ScheduleUpload&) = default;
    };
    // Upload a file or folder the page found by browsing.
    struct ScheduleUploadItem {
        QString item;
        bool isDirectory = false;
        QString remote;
        QString path;
        qint64 delaySeconds = 0;
        friend bool operator==(const ScheduleUploadItem&, const ScheduleUploadItem&) = default;
    };
    // Upload a finished task's items again.
    struct RunAgain {
        QString taskID;
        qint64 delaySeconds = 0;
        friend bool operator==(const RunAgain&, const RunAgain&) = default;
    };

    // In declaration order; the index is the case.
    using Case =
        std::variant<StartNow, CancelTask, StopTransfer, ScheduleUpload, ScheduleUploadItem, RunAgain>;

    template <typename T>
    requires(!std::is_same_v<std::decay_t<T>, WebAction> && std::is_constructible_v<Case, T>) WebAction(T c)
        : m_case(Case(std::move(c)))
    {}

    const Case& kind() const { return m_case; }
    template <typename T> bool is() const { return std::holds_alternative<T>(m_case); }
    template <typename T> const T* as() const { return std::get_if<T>(&m_case); }

    friend bool operator==(const WebAction&, const WebAction&) = default;

private:
    Case m_case;
};

// What the engine asks the host to list: one folder on this computer, or the starting places.
class WebBrowseTarget {
public:
    struct Folder {
        // The folder's full path.
        QString path;
        friend bool operator==(const Folder&, const Folder&) = default;
    };
    struct Roots {
        friend bool operator==(const Roots&, const Roots&) = default;
    };

    using Case = std::variant<Folder, Roots>;

    template <typename T>
    requires(!std::is_same_v<std::decay_t<T>, WebBrowseTarget> && std::is_constructible_v<Case, T>)
        WebBrowseTarget(T c)
        : m_case(Case(std::move(c)))
    {}
    static WebBrowseTarget folder(QString path) { return Folder{std::move(path)}; }
    static WebBrowseTarget roots() { return Roots{}; }

    const Case& kind() const { return m_case; }
    template <typename T> bool is() const { return std::holds_alternative<T>(m_case); }
    template <typename T> const T* as() const { return std::get_if<T>(&m_case); }

    friend bool operator==(const WebBrowseTarget&, const WebBrowseTarget&) = default;

private:
    Case m_case;
};

} // namespace RcloneKit
