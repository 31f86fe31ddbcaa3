#include "Ferrow/App/RootWindow.h"

#include <QDir>
#include <QImage>
#include <QStandardPaths>
#include <gtest/gtest.h>

TEST(RootWindow, OpensAtItsDefaultSizeAndDraws)
{
    Ferrow::RootWindow window;
    window.show();
    EXPECT_EQ(window.size(), QSize(1560, 900));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Ferrow"));
    const QImage picture = window.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    const QString out = QDir::temp().filePath(QStringLiteral("ferrow-root-window.png"));
    EXPECT_TRUE(picture.save(out));
}
