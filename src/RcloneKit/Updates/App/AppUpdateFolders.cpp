#include "RcloneKit/Updates/App/AppUpdateFolders.h"

#include "RcloneKit/Journal/Journal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

constexpr qint64 kLogLimit = 65'536;
constexpr qint64 kLogKept = 32'768;

bool writeAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

} // namespace

AppUpdateFolders AppUpdateFolders::standard(const QString& dataFolder, const QString& install,
                                            const AppUpdateConfig& config)
{
    const QString home = QDir(dataFolder).filePath(u"Ferrow/App Update"_s);
    const QFileInfo installed(install);
    const QString holder = installed.absolutePath();
    if (install.isEmpty() || ::access(QFile::encodeName(holder).constData(), W_OK) != 0)
        return AppUpdateFolders(home);
    return AppUpdateFolders(home, QDir(holder).filePath(u'.' + config.appName + u"-update"_s));
}

void AppUpdateFolders::make(const QString& folder)
{
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    QStringList missing;
    QString at = clean;
    while (!at.isEmpty() && !QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        if (up == at)
            break;
        at = up;
    }
    for (const QString& path : missing) {
        if (!QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return;
    }
}

std::optional<AppVersion> AppUpdateFolders::tried() const
{
    QFile file(m_home + u"/tried"_s);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return AppVersion::from(QString::fromUtf8(file.readAll()).trimmed());
}

void AppUpdateFolders::setTried(const AppVersion& version) const
{
    make(m_home);
    writeAtomically(m_home + u"/tried"_s, version.text().toUtf8());
}

void AppUpdateFolders::clearTried() const
{
    QFile::remove(m_home + u"/tried"_s);
}

std::optional<AppVersion> AppUpdateFolders::stagedVersion() const
{
    QFile file(stage() + u"/ready.json"_s);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonValue version = document.object().value(u"version"_s);
    if (!document.isObject() || !version.isString())
        return std::nullopt;
    return AppVersion::from(version.toString());
}

bool AppUpdateFolders::markStaged(const AppVersion& version) const
{
    const QJsonObject object{{u"version"_s, version.text()}};
    return writeAtomically(stage() + u"/ready.json"_s, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void AppUpdateFolders::cleanStage() const
{
    QDir(stage()).removeRecursively();
}

QByteArray AppUpdateFolders::logLine(const QString& note)
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8() + " [" +
           QByteArray::number(QCoreApplication::applicationPid()) + "] " + note.toUtf8() + '\n';
}

void AppUpdateFolders::log(const QString& note, bool quiet) const
{
    Journal::info(JournalArea::update, u"app_note"_s, {{u"note"_s, JournalValue::message(note)}});
    const QByteArray line = logLine(note);
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
    if (quiet)
        return;
    make(m_home);
    const QString path = logFile();
    if (QFileInfo(path).size() > kLogLimit) {
        // Cut in place, not atomically: the first kept line may begin mid-way, which a reader of a
        // diagnosis tolerates better than a log that never shrinks.
        QFile file(path);
        if (file.open(QIODevice::ReadWrite)) {
            file.seek(file.size() - kLogKept);
            const QByteArray kept = file.read(kLogKept);
            if (kept.size() == kLogKept) {
                file.resize(0);
                file.seek(0);
                file.write(kept);
            }
        }
    }
    // One write at the end of the file: the other copy of the program may be appending too.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(line);
    }
}

} // namespace RcloneKit
