#pragma once

// A whole test program's watch on its journal and Qt's messages: at the end of the run neither may
// hold an address's "auth=" item, a form's token fields or any secret a FakeCloud handed out.

#include "support/FakeCloud.h"
#include "support/JournalCapture.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace FerrowTest {

class SecretsOutOfJournal final : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& text);

    std::unique_ptr<JournalCapture> m_journal;
    QtMessageHandler m_previous = nullptr;
};

} // namespace FerrowTest
