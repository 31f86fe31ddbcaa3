#pragma once

#include "Ferrow/Snapshots/Scene.h"
#include "RcloneKit/Setup/GoogleClient.h"

namespace Ferrow {
class AppModel;
}

namespace Ferrow::Snapshot {

// The user's own Google client of the pictures.
RcloneKit::GoogleClient sampleClient();
// Which own-client situation a picture seeds.
enum class ClientSample { none, mixed, all };
// Which Google client each Drive remote of the ordinary picture uses, and the own client.
void seedClients(AppModel& app, ClientSample sample);

// Every name beginning with "settings": the settings window in the states of the updaters, web
// control, the speed test and the own Google client. A name ending in "-top" is drawn at the height
// asked for; the others at their tab's height.
Scene settings(const Request& request);

} // namespace Ferrow::Snapshot
