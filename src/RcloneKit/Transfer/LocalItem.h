#pragma once

// The chosen items live beside the plans that take them: one definition, whichever header a file
// reaches them through.
#include "RcloneKit/Transfer/JobPlan.h"
