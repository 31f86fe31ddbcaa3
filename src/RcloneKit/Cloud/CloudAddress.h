#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>
#include <utility>
#include <vector>

namespace RcloneKit::CloudAddress {

// `base` with `path` (slash-separated components, no leading "/") appended below its own path.
QUrl appending(const QUrl& base, QStringView path);

// The query replaced by these items, in order, each value escaped as a URL query value; an invalid
// URL when none can be formed.
QUrl withQuery(QUrl url, const std::vector<std::pair<QString, QString>>& items);

// A form value: the Unicode letters, marks and numbers and "-", ".", "_", "~" stay, every other
// character becomes "%" and two capital hex digits per UTF-8 byte; a text that is not valid UTF-16
// (a lone surrogate) gives the empty text, since it has no UTF-8 form to send.
QString formValue(QStringView text);

} // namespace RcloneKit::CloudAddress
