#include "Ferrow/SelfTest/ReportFile.h"

#include <QFile>

namespace Ferrow {

ReportFile::ReportFile(QString path) : m_path(std::move(path)) {}

void ReportFile::start()
{
    QFile::remove(m_path);
}

void ReportFile::write(const QString& line)
{
    QFile file(m_path);
    const QByteArray bytes = (line + u'\n').toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(bytes) != bytes.size())
        ++m_lost;
}

} // namespace Ferrow
