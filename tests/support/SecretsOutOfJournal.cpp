/*
 * Gathers journal events and Qt messages from SetUp() to TearDown(), then searches them for
 * forbidden words. The Qt messages are kept outside the class because the handler is a plain
 * function pointer with no object to reach.
 */
#include "support/SecretsOutOfJournal.h"

using namespace Qt::StringLiterals;

namespace FerrowTest {

namespace {
std::mutex messagesMutex;
QStringList messages;
} // namespace

void SecretsOutOfJournal::collect(QtMsgType, const QMessageLogContext&, const QString& text)
{
    std::lock_guard lock(messagesMutex);
    messages.append(text);
}

void SecretsOutOfJournal::SetUp()
{
    m_journal = std::make_unique<JournalCapture>();
    m_previous = qInstallMessageHandler(&SecretsOutOfJournal::collect);
}

void SecretsOutOfJournal::TearDown()
{
    qInstallMessageHandler(m_previous);
    QStringList written;
    for (const JournalCapture::Seen& seen : m_journal->all()) {
        QString line = seen.event.full();
        // Keys, texts and list items are all joined into the line, so a secret in any of them is
        // found.
        for (const auto& field : seen.event.fields)
            line += u' ' + field.key + u'=' + field.value.text() + field.value.list().join(u' ');
        written.append(line);
    }
    m_journal.reset();
    {
        std::lock_guard lock(messagesMutex);
        written += messages;
    }
    QStringList words{u"auth="_s, u"refresh_token"_s, u"id_token"_s};
    words += FakeCloud::everySecret();
    // The failure text gives neither the line nor the word, since printing them would put the
    // secret into the test output.
    for (const QString& line : std::as_const(written))
        for (const QString& word : std::as_const(words))
            EXPECT_FALSE(line.contains(word)) << "a secret reached the journal or Qt's messages";
}

} // namespace FerrowTest
