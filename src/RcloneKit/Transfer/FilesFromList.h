#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>
#include <exception>

// The list of names that limits a run, read by rclone with "--files-from-raw": one name per line,
// written unchanged. A name holding a line break cannot stand in it, so the planner gives such a file
// a run of its own. The run that used a list removes it.
namespace RcloneKit::FilesFromList {

// Why a list could not be written: the file system's own words.
class WriteError final : public std::exception {
public:
    explicit WriteError(QString sentence) : m_sentence(std::move(sentence)), m_what(m_sentence.toUtf8()) {}
    const QString& sentence() const { return m_sentence; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_sentence;
    QByteArray m_what;
};

// Writes "<ID>.txt" (readable by this user alone) into Ferrow's private temporary folder, whole and
// atomically, and returns its path; throws WriteError. Pass a fresh id for every list.
QString write(const QStringList& names, const QUuid& id);

} // namespace RcloneKit::FilesFromList
