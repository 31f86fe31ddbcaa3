/*
 * Feeds door records to LogDoorKit::fields and compares what comes out with the fields the kit
 * should get. One record holds a value of each kind under test, then a table of addresses takes
 * the server rule through accepted and refused cases.
 */
#include "Ferrow/Diagnostics/LogDoorKit.h"

#include <gtest/gtest.h>

using namespace Ferrow;
using VeyLogKit::LogField;

// The kit receives every value as its own kind; a server only as a reference to its address, and an
// address the kit's grammar refuses not at all, with "server_ok" = false in its place at the end.
TEST(LogDoorKitTest, EveryFieldBecomesTheKitsOwnValue)
{
    const DoorRecord record{FerrowStep::remoteServer,
                            {{"id", DoorField::Ref{"ID"}},
                             {"n", DoorField::Int{-7}},
                             {"secs", DoorField::Dec{1.5}},
                             {"ok", DoorField::Bool{true}},
                             {"kind", DoorField::Word{"sftp"}},
                             {"server", DoorField::Server{"Files.Example.org", 2222}}},
                            std::nullopt};
    const std::vector<LogField> fields = LogDoorKit::fields(record);
    ASSERT_EQ(fields.size(), 6u);
    EXPECT_EQ(fields[0], (LogField{"id", LogField::Ref{"ID"}}));
    EXPECT_EQ(fields[1], (LogField{"n", LogField::Int{-7}}));
    EXPECT_EQ(fields[2], (LogField{"secs", LogField::Dec{1.5}}));
    EXPECT_EQ(fields[3], (LogField{"ok", LogField::Bool{true}}));
    EXPECT_EQ(fields[4], (LogField{"kind", LogField::Word{"sftp"}}));
    // The key changes along with the value: server becomes server_ref, and its text is the host in
    // lower case, a colon and the port.
    EXPECT_EQ(fields[5].key, "server_ref");
    ASSERT_TRUE(std::holds_alternative<LogField::Ref>(fields[5].value));
    EXPECT_EQ(std::get<LogField::Ref>(fields[5].value).text, "files.example.org:2222");

    const struct {
        const char* host;
        std::optional<std::int64_t> port;
        // A missing port is accepted, but 0 and 70000 lie outside the 1 to 65535 a port can be,
        // and an empty host or one with a space is refused.
        bool passes;
    } servers[] = {
        {"fe80::1", 22, true},   {"nas", std::nullopt, true}, {"bad host", 22, false},
        {"nas.local", 0, false}, {"nas.local", 70000, false}, {"", std::nullopt, false},
    };
    for (const auto& row : servers) {
        // The field a stands after the server to show the order: an accepted address keeps first
        // place, while a refused one leaves a in front and server_ok behind it.
        const auto out =
            LogDoorKit::fields({FerrowStep::remoteServer,
                                {{"server", DoorField::Server{row.host, row.port}}, {"a", DoorField::Int{1}}},
                                std::nullopt});
        if (row.passes) {
            ASSERT_EQ(out.size(), 2u) << row.host;
            EXPECT_EQ(out[0].key, "server_ref") << row.host;
        } else {
            EXPECT_EQ(out,
                      (std::vector<LogField>{{"a", LogField::Int{1}}, {"server_ok", LogField::Bool{false}}}))
                << row.host;
        }
    }
}
