/*
 * Checks the decision taken after each upload pass, one table row per rule. A row is turned into a
 * PassResult and UploadOptions, and UploadFlow::after must name the next step. The rows also fix
 * the order of the rules: failure first, then checks, then sending again.
 */
#include "RcloneKit/Transfer/UploadFlow.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using Step = UploadFlow::Step;

TEST(UploadFlow, StepAfterEachPass)
{
    // Passes are numbered from 1, the upload itself, so maxChecks 3 allows checks as passes 2 to
    // 4: after pass 3 one more may follow, after pass 4 none. Beyond the first pass a check must
    // have sent something to earn another. Sending again needs a pass that is both incomplete and
    // changed, and happens once.
    const struct {
        const char* rule;
        qint64 number;
        qint64 transferred;
        bool failed, incomplete, changed;
        bool lastCheck;
        qint64 maxChecks;
        bool againUsed;
        Step step;
    } cases[] = {
        {"a failed pass finishes whatever else holds", 1, 0, true, true, true, true, 3, false, Step::finish},
        {"the first pass is always checked", 1, 0, false, false, false, true, 3, false, Step::checkAgain},
        {"a check that sent something is checked again", 2, 5, false, false, false, true, 3, false,
         Step::checkAgain},
        {"the last check allowed", 3, 5, false, false, false, true, 3, false, Step::checkAgain},
        {"no more than maxChecks checks", 4, 5, false, false, false, true, 3, false, Step::finish},
        {"past the checks, a changed incomplete pass sends again", 4, 5, false, true, true, true, 3, false,
         Step::waitAndSendAgain},
        {"a check that sent nothing ends the checks", 2, 0, false, false, false, true, 3, false,
         Step::finish},
        {"and may send again", 2, 0, false, true, true, true, 3, false, Step::waitAndSendAgain},
        {"checks off", 1, 5, false, false, false, false, 3, false, Step::finish},
        {"no checks allowed", 1, 5, false, false, false, true, 0, false, Step::finish},
        {"fewer than none", 1, 5, false, true, true, true, -1, false, Step::waitAndSendAgain},
        {"incomplete but unchanged", 1, 5, false, true, false, false, 3, false, Step::finish},
        {"changed but complete", 1, 5, false, false, true, false, 3, false, Step::finish},
        {"the send-again pass is used once", 1, 5, false, true, true, false, 3, true, Step::finish},
        {"checks come before sending again", 1, 5, false, true, true, true, 3, false, Step::checkAgain},
    };
    for (const auto& c : cases) {
        PassResult pass;
        pass.transferred = c.transferred;
        pass.failed = c.failed;
        pass.incomplete = c.incomplete;
        pass.changedWhileRunning = c.changed;
        UploadOptions options;
        options.lastCheck = c.lastCheck;
        options.maxChecks = c.maxChecks;
        EXPECT_EQ(UploadFlow::after(pass, c.number, options, c.againUsed), c.step) << c.rule;
    }
}
