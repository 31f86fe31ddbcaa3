// The scenes of uploads in chosen states and of their status links, of the remote setup sheet in its
// steps and modes, of the own Google client's sheets and of the web control page's states: each
// holds what its name promises.

#include "Ferrow/GoogleClient/ClientSetupSheet.h"
#include "Ferrow/GoogleClient/ClientSwitchModel.h"
#include "Ferrow/GoogleClient/ClientSwitchSheet.h"
#include "Ferrow/Setup/RemoteSetupSheet.h"
#include "Ferrow/Snapshots/SampleListings.h"
#include "Ferrow/StatusLinks/ShareStatusSheet.h"
#include "Ferrow/StatusLinks/StatusLinkModel.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "Ferrow/WebControl/WebControlModel.h"
#include "Ferrow/Window/StatusSlot.h"
#include "SceneFixture.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>
#include <list>

using namespace Ferrow;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::build;
using FerrowTest::Built;
using RcloneKit::StatusLinkState;
using RcloneKit::TransferJob;
using Step = RemoteSetupModel::Step::Case;

TEST(SnapshotUploadsAndSetup, TheFirstUploadReplaced)
{
    Built again = build(u"send-again"_s);
    const auto& tasks = again.app().uploads().tasks();
    ASSERT_EQ(tasks.size(), 3);
    EXPECT_EQ(tasks.first()->againPass(), 2);
    EXPECT_TRUE(tasks.first()->state() == UploadTask::State::uploading(2));
    EXPECT_EQ(tasks.first()->jobs().size(), 1) << "the replaced task's own job";
    EXPECT_TRUE(again.view().statusSlot()->shown());

    Built sent = build(u"sent-again"_s);
    const auto& jobs = sent.app().queue().jobs();
    const TransferJob& done = *jobs.last();
    EXPECT_EQ(done.state().is, TransferJob::State::Case::done);
    const RcloneKit::FileLedger& ledger = done.ledger();
    EXPECT_EQ(ledger.landedCount(), 4);
    ASSERT_TRUE(ledger.find(u"CARD_001/A001_C014.mov"_s));
    EXPECT_EQ(ledger.find(u"CARD_001/A001_C014.mov"_s)->tries, 9) << "sent eight times again";
    EXPECT_EQ(ledger.find(u"CARD_001/A001_C015.mov"_s)->tries, 3);
    const RcloneKit::PassResult& pass = sent.app().uploads().tasks().first()->summary().passes.first();
    EXPECT_EQ(pass.landed + pass.lost, pass.bytes);
    EXPECT_TRUE(sent.app().settings().showTransferDetails());
    EXPECT_FALSE(build(u"sent-again"_s, {1180, 780}, false, true).app().settings().showTransferDetails());

    // Every job of the first upload waits until the hold's end, measured from when the scene was built.
    struct Hold {
        const char* name;
        std::chrono::seconds until;
        TransferJob::Hold reason;
    };
    for (const Hold& row : {Hold{"daily-limit", 2'280s, TransferJob::Hold::dailyLimit},
                            Hold{"net-wait", 300s, TransferJob::Hold::connection}}) {
        Built held = build(QString::fromLatin1(row.name));
        const UploadTask& first = *held.app().uploads().tasks().first();
        ASSERT_FALSE(first.jobs().isEmpty()) << row.name;
        for (const auto& job : first.jobs()) {
            ASSERT_TRUE(job->holdUntil()) << row.name;
            const auto left = *job->holdUntil() - held.app().clock().now();
            EXPECT_LE(left, row.until) << row.name;
            EXPECT_GT(left, row.until - 60s) << row.name;
            EXPECT_EQ(job->holdReason(), row.reason) << row.name;
        }
        EXPECT_EQ(held.app().queue().jobs().size(), build(u"main"_s).app().queue().jobs().size() + 2)
            << row.name;
    }
}

TEST(SnapshotUploadsAndSetup, StatusLinks)
{
    Built share = build(u"share"_s);
    ASSERT_TRUE(share.scene.window) << "the window, not the sheet";
    EXPECT_TRUE(share.app().links().links().isEmpty());

    Built made = build(u"share-made"_s);
    const auto* sheet = made.scene.widget->findChild<ShareStatusSheet*>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->rows().size(), 4);
    const auto& links = made.app().links().links();
    ASSERT_EQ(links.size(), 4);
    EXPECT_TRUE(links.at(1).name.isEmpty());
    EXPECT_EQ(links.at(2).state, StatusLinkState::cancelPending);
    EXPECT_EQ(links.at(3).endedAt, links.at(3).made);
    EXPECT_FALSE(sheet->problemRow()->isVisibleTo(sheet));

    Built worst = build(u"share-worst"_s);
    const auto* worstSheet = worst.scene.widget->findChild<ShareStatusSheet*>();
    ASSERT_TRUE(worstSheet);
    EXPECT_EQ(worstSheet->rows().size(), 10);
    const auto& many = worst.app().links().links();
    EXPECT_EQ(many.at(0).name, QString(60, u'W'));
    EXPECT_EQ(many.at(1).name.size(), 60);
    EXPECT_EQ(many.at(0).state, StatusLinkState::cancelPending);
    EXPECT_EQ(many.at(2).state, StatusLinkState::live);
    EXPECT_TRUE(worstSheet->problemRow()->isVisibleTo(worstSheet)) << "the unreachable problem";
}

// Each remote setup scene: the view its step shows, the kind chosen and its frame; an unknown name
// after "remote-" shows another sign-in waiting.
TEST(SnapshotUploadsAndSetup, RemoteSetupScenes)
{
    struct Row {
        const char* name;
        const char* shown;
        std::optional<RcloneKit::NewRemoteKind> kind;
        int height;
    };
    using K = RcloneKit::NewRemoteKind;
    for (const Row& row : {Row{"remote-add", "choose", std::nullopt, 520},
                           Row{"remote-add-drive", "addForm", K::googleDrive, 520},
                           Row{"remote-add-dropbox", "addForm", K::dropbox, 520},
                           Row{"remote-add-server", "addForm", K::server, 640},
                           Row{"remote-signing-in", "signingIn", K::googleDrive, 520},
                           Row{"remote-name", "naming", K::googleDrive, 520},
                           Row{"remote-pick", "pickingDrive", K::googleDrive, 640},
                           Row{"remote-pick-none", "pickingDrive", K::googleDrive, 520},
                           Row{"remote-edit-server", "editForm", K::server, 640},
                           Row{"remote-edit-drive", "editForm", K::googleDrive, 520},
                           Row{"remote-rename", "rename", std::nullopt, 520},
                           Row{"remote-remove", "remove", std::nullopt, 520},
                           Row{"remote-misspelt", "failed", K::googleDrive, 520},
                           Row{"remote-misspelt-server", "failed", K::googleDrive, 640}}) {
        Built built = build(QString::fromLatin1(row.name));
        const auto* sheet = built.scene.widget->findChild<RemoteSetupSheet*>();
        ASSERT_TRUE(sheet) << row.name;
        EXPECT_EQ(sheet->shown(), QString::fromLatin1(row.shown)) << row.name;
        EXPECT_EQ(sheet->model().kind(), row.kind) << row.name;
        EXPECT_EQ(built.scene.widget->size(), QSize(560, row.height)) << row.name;
        if (sheet->model().step().is == Step::failed) {
            EXPECT_EQ(sheet->model().step().failure->kind(), RcloneKit::RemoteSetupFailure::Case::signInBusy);
        }
    }
    // The scenes stay built while their models are read: a setup model reads its root model.
    std::list<Built> kept;
    const auto model = [&kept](const QString& name) {
        kept.push_back(build(name));
        return &kept.back().scene.widget->findChild<RemoteSetupSheet*>()->model();
    };
    EXPECT_TRUE(model(u"remote-pick-none"_s)->chosenDrive() == RemoteSetupModel::DriveChoice::personal());
    EXPECT_FALSE(model(u"remote-pick-failed"_s)->chosenDrive().has_value());
    EXPECT_EQ(model(u"remote-pick-failed"_s)->drivesProblem()->kind(),
              RcloneKit::RemoteSetupFailure::Case::rateLimited);
    EXPECT_EQ(model(u"remote-add-server"_s)->keyFile(), u"/home/sample/.ssh/id_ed25519"_s);
    EXPECT_EQ(model(u"remote-remove-busy"_s)->uploadsUsingIt(), 1);
    EXPECT_EQ(model(u"remote-remove"_s)->uploadsUsingIt(), 0);
    EXPECT_EQ(model(u"remote-rename"_s)->name(), model(u"remote-pick"_s)->drives().first().name);
}

TEST(SnapshotUploadsAndSetup, OwnClientSheets)
{
    struct Setup {
        const char* name;
        std::optional<RcloneKit::GoogleClientProblem> problem;
        bool notKept;
        bool seeded;
    };
    for (const Setup& row :
         {Setup{"client-setup", std::nullopt, false, false},
          Setup{"client-setup-refused", RcloneKit::GoogleClientProblem::webClient, false, true},
          Setup{"client-setup-notkept", std::nullopt, true, false}}) {
        Built built = build(QString::fromLatin1(row.name));
        const auto* sheet = built.scene.widget->findChild<ClientSetupSheet*>();
        ASSERT_TRUE(sheet) << row.name;
        EXPECT_TRUE(sheet->problem() == row.problem) << row.name;
        EXPECT_EQ(sheet->notKept(), row.notKept) << row.name;
        EXPECT_EQ(built.app().googleClient().has_value(), row.seeded) << row.name;
        EXPECT_EQ(built.scene.widget->size(), QSize(640, 560)) << row.name;
    }
    EXPECT_EQ(build(u"client-guide"_s).scene.widget->size(), QSize(680, 700));

    struct Row {
        const char* name;
        qsizetype items;
        bool running;
    };
    for (const Row& row : {Row{"client-switch-ready", 4, false}, Row{"client-switch", 5, true},
                           Row{"client-switch-done", 5, false}}) {
        Built built = build(QString::fromLatin1(row.name));
        const auto* sheet = built.scene.widget->findChild<ClientSwitchSheet*>();
        ASSERT_TRUE(sheet) << row.name;
        EXPECT_EQ(sheet->model().items().size(), row.items) << row.name;
        EXPECT_EQ(sheet->model().isRunning(), row.running) << row.name;
        EXPECT_EQ(built.scene.widget->size(), QSize(680, 640)) << row.name;
        EXPECT_EQ(sheet->model().lastingSkips().contains(u"2026"_s),
                  row.name == std::string_view("client-switch-done"));
    }
}

TEST(SnapshotUploadsAndSetup, WebControlPageStates)
{
    using State = RcloneKit::WebControlState;
    struct Row {
        const char* name;
        State state;
        bool on;
    };
    for (const Row& row :
         {Row{"settings-web", State::off(), false}, Row{"settings-web-links", State::off(), false},
          Row{"settings-web-online", State::online(), true},
          Row{"settings-web-offline", State::offline(), true},
          Row{"settings-web-signedout", State::signedOut(), true},
          Row{"settings-web-anything", State::off(), true}}) {
        Built built = build(QString::fromLatin1(row.name));
        EXPECT_TRUE(built.app().web().state() == row.state) << row.name;
        EXPECT_EQ(built.app().settings().webControlOn(), row.on) << row.name;
    }
    Built pairing = build(u"settings-web-code"_s);
    const auto* code = pairing.app().web().state().as<State::NeedsPairing>();
    ASSERT_TRUE(code);
    EXPECT_EQ(code->code.size(), 8);
    EXPECT_TRUE(build(u"settings-web-unavailable"_s).app().web().state().is<State::Unavailable>());
    Built links = build(u"settings-web-links"_s);
    ASSERT_EQ(links.app().links().links().size(), 3);
    EXPECT_EQ(links.app().links().links().at(2).id, u"sample-link-3"_s);
    EXPECT_TRUE(links.app().links().links().at(2).isLive());
}
