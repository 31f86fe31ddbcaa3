#include "support/Paths.h"

namespace FerrowTest {

QString sourceDir()
{
    return QStringLiteral(FERROW_SOURCE_DIR);
}

QString fixturesDir()
{
    return QStringLiteral(FERROW_FIXTURES_DIR);
}

QString fakeRcloneProgram()
{
    return QStringLiteral(FERROW_FAKE_RCLONE);
}

QString newestRcloneDefault()
{
    return QStringLiteral(FERROW_NEWEST_RCLONE_DEFAULT);
}

} // namespace FerrowTest
