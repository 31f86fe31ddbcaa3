#pragma once

#include <QString>

namespace Ferrow {

// The self-test's report: plain UTF-8 lines, each written the moment it is built, so that a run that
// stops halfway leaves every line so far. A line that could not be written is counted, never thrown.
class ReportFile final {
public:
    explicit ReportFile(QString path);

    const QString& path() const { return m_path; }
    // Whether a line could be written at the path, asked before anything runs: the folder is there
    // and takes the file. An earlier report stays until `start`. When not, standard error says why,
    // as `write` would.
    bool writable();
    // Removes what an earlier run left at the path (a failure is ignored).
    void start();
    // Appends the line and a line feed, creating the file when it is missing. The first line that
    // cannot be written says so on standard error, with the report's path and the reason.
    void write(const QString& line);
    // Lines that did not reach the file.
    int lost() const { return m_lost; }

private:
    void sayLost(const QString& reason);

    QString m_path;
    int m_lost = 0;
};

} // namespace Ferrow
