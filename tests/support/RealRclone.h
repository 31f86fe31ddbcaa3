#pragma once

#include "support/TempRcloneConfig.h"

#include <QProcess>
#include <QString>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace FerrowTest {

// The two real rclone programs the tests run: Debian's own (1.60.1 on Debian 12) and the newest of
// Debian's unstable suite, which scripts/fetch-newest-rclone unpacks into the build folder. Every
// version gate is checked on both.
enum class RealRclone { debian, newest };

// Debian's rclone of this machine (the one on PATH), or empty when there is none.
QString realRclone();
// The newest rclone: $FERROW_NEWEST_RCLONE (scripts/test sets it), else the build folder's copy; empty
// when it is missing or does not answer "version" as rclone does.
QString newestRclone();
QString rcloneProgram(RealRclone which);

// The version a real program prints ("1.60.1-DEV", "1.75.2"), or empty when it does not run. Asked
// once per program and process.
QString rcloneVersion(const QString& program);

// Why the program of `which` cannot run, in one sentence, or empty when it can.
QString missingRclone(RealRclone which);
// CI must run every gate on both programs; elsewhere a missing newest rclone only skips its tests.
bool underCi();

// "Debian" or "Newest", for the names of parameterised tests and for gtest's messages.
void PrintTo(RealRclone which, std::ostream* out);
std::string rcloneTestName(const ::testing::TestParamInfo<RealRclone>& info);

struct RcloneAnswer {
    QByteArray output;
    int status = -1;
    QByteArray errors;
};

// Runs a real rclone on the throw-away configuration and waits for it (tests only).
RcloneAnswer runRealRclone(const TempRcloneConfig& config, const QStringList& arguments,
                           const QString& program = realRclone());

// What rclone reveals of an obscured value (`rclone reveal`), trimmed; empty, with a test failure that
// gives rclone's words, when rclone does not reveal it. An obscured value is random base64 and starts
// with "-" one time in 64, so it goes after "--", never where rclone would read it as a flag.
QString revealedBy(const TempRcloneConfig& config, const QString& obscured,
                   const QString& program = realRclone());

// Tests of one real program each, run once with Debian's rclone and once with the newest:
//
//   class ListingGate : public FerrowTest::BothRclones {};
//   TEST_P(ListingGate, …) { … program() … }
//   FERROW_ON_BOTH_RCLONES(ListingGate);
class BothRclones : public ::testing::TestWithParam<RealRclone> {
protected:
    void SetUp() override;
    QString program() const { return m_program; }
    // The probed version of program().
    QString version() const { return m_version; }

private:
    QString m_program;
    QString m_version;
};

} // namespace FerrowTest

// Skips the test with one sentence when the program of `which` cannot run; under CI fails it instead.
// Usable in test bodies and in SetUp().
#define FERROW_NEED_RCLONE(which)                                                                            \
    do {                                                                                                     \
        const QString ferrowWhy = ::FerrowTest::missingRclone(which);                                        \
        if (!ferrowWhy.isEmpty()) {                                                                          \
            if (::FerrowTest::underCi())                                                                     \
                FAIL() << ferrowWhy.toStdString();                                                           \
            else                                                                                             \
                GTEST_SKIP() << ferrowWhy.toStdString();                                                     \
        }                                                                                                    \
    } while (false)

#define FERROW_ON_BOTH_RCLONES(Suite)                                                                        \
    INSTANTIATE_TEST_SUITE_P(                                                                                \
        Real, Suite, ::testing::Values(::FerrowTest::RealRclone::debian, ::FerrowTest::RealRclone::newest),  \
        ::FerrowTest::rcloneTestName)
