#pragma once

#include "RcloneKit/Updates/ReleaseFetcher.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <vector>

namespace FerrowTest {

// A release as a fetcher leaves it: a script that answers "version" as rclone does, padded to a size.
struct StubRelease {
    QString says = QStringLiteral("1.69.0");
    QString arch = QStringLiteral("amd64");
    qint64 size = 1'000'000;
    // Answers only while it lies in the staging area: the installed copy then does not start.
    bool onlyWhileStaged = false;

    QByteArray program() const
    {
        QByteArray text = "#!/bin/sh\n";
        if (onlyWhileStaged)
            text += "case \"$0\" in */staging/*) ;; *) exit 1 ;; esac\n";
        text += "echo 'rclone v" + says.toUtf8() + "'\necho '- os/arch: " + arch.toUtf8() + "'\nexit 0\n#";
        text += QByteArray(std::max<qint64>(0, size - text.size() - 1), 'x') + "\n";
        return text;
    }
};

// Brings a stub release into the folder, telling the progress given.
class StubFetcher final : public RcloneKit::ReleaseFetcher {
public:
    StubFetcher(StubRelease stub, int* fetches, std::vector<double> progress = {})
        : m_stub(std::move(stub)), m_fetches(fetches), m_progress(std::move(progress))
    {}
    RcloneKit::UpdateCheck checkedBy() const override { return RcloneKit::UpdateCheck::rcloneSignature; }
    QCoro::Task<void> fetch(QString, RcloneKit::RcloneArch, QString into, Progress progress,
                            RcloneKit::CancelToken) override
    {
        if (m_fetches)
            ++*m_fetches;
        for (const double p : m_progress)
            progress(p);
        QFile file(QDir(into).filePath(QStringLiteral("rclone")));
        file.open(QIODevice::WriteOnly);
        file.write(m_stub.program());
        co_return;
    }

private:
    StubRelease m_stub;
    int* m_fetches;
    std::vector<double> m_progress;
};

} // namespace FerrowTest
