#include "Ferrow/SelfTest/ReportFile.h"

#include <QFile>
#include <cstdio>

namespace Ferrow {

ReportFile::ReportFile(QString path) : m_path(std::move(path)) {}

bool ReportFile::writable()
{
    QFile file(m_path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        return true;
    sayLost(file.errorString());
    return false;
}

void ReportFile::start()
{
    QFile::remove(m_path);
}

void ReportFile::write(const QString& line)
{
    QFile file(m_path);
    const QByteArray bytes = (line + u'\n').toUtf8();
    if (file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size())
        return;
    sayLost(file.errorString());
}

void ReportFile::sayLost(const QString& reason)
{
    // Said once, on standard error: a run whose report goes nowhere ends with status 1, and that
    // status alone would not say why.
    if (m_lost++ == 0) {
        const QByteArray said = "could not write the self-test report " + QFile::encodeName(m_path) + ": " +
                                reason.toLocal8Bit() + '\n';
        std::fputs(said.constData(), stderr);
        std::fflush(stderr);
    }
}

} // namespace Ferrow
