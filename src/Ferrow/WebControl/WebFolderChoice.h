#pragma once

// One folder of this computer the owner's web page may upload from, as the setting "webFolders"
// keeps it: an array of {"label", "path"} objects in the order the folders were added.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace Ferrow {

struct WebFolderChoice {
    // What the page shows; unique within the list.
    QString label;
    // The folder's standardized absolute path; unique within the list.
    QString path;

    QJsonObject toJson() const;
    // None unless both keys hold texts.
    static std::optional<WebFolderChoice> fromJson(const QJsonObject& object);
    // The entries of the stored array that read as choices, in order.
    static QList<WebFolderChoice> list(const QJsonArray& array);
    static QJsonArray array(const QList<WebFolderChoice>& choices);

    friend bool operator==(const WebFolderChoice&, const WebFolderChoice&) = default;
};

} // namespace Ferrow
