#include "RcloneKit/Remotes/RemoteKind.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace RcloneKit {

RemoteKind RemoteKind::of(const Remote& remote, const std::optional<QString>& scope)
{
    struct Row {
        QStringList types;
        RemoteKind kind;
    };
    static const QList<Row> rows{
        {{u"sftp"_s, u"ftp"_s, u"smb"_s, u"webdav"_s, u"http"_s, u"hdfs"_s},
         {u"Server"_s, u"server.rack"_s, true}},
        {{u"s3"_s, u"b2"_s, u"google cloud storage"_s}, {u"Bucket"_s, u"cylinder"_s, true}},
        {{u"azureblob"_s, u"azurefiles"_s, u"swift"_s}, {u"Container"_s, u"cylinder"_s, true}},
        {{u"dropbox"_s, u"onedrive"_s, u"box"_s, u"mega"_s, u"pcloud"_s, u"iclouddrive"_s, u"protondrive"_s,
          u"sharefile"_s},
         {u"Cloud drive"_s, u"cloud"_s, true}},
        {{u"local"_s}, {u"This computer"_s, u"internaldrive"_s, false}},
        {{u"alias"_s}, {u"Shortcut"_s, u"link"_s, false}},
        {{u"crypt"_s}, {u"Encrypted"_s, u"lock"_s, false}},
        {{u"union"_s, u"combine"_s}, {u"Combined"_s, u"folder.fill"_s, false}},
    };
    if (remote.type == u"drive"_s) {
        if (scope == u"Shared drive"_s)
            return {u"Shared drive"_s, u"person.2"_s, true};
        if (scope == u"One folder"_s)
            return {u"One folder"_s, u"folder"_s, true};
        return {u"Personal drive"_s, u"person"_s, true};
    }
    for (const Row& row : rows)
        if (row.types.contains(remote.type))
            return row.kind;
    return {u"Storage"_s, u"cloud"_s, true};
}

} // namespace RcloneKit
