#pragma once
// The update check: fetches version.json, checks it, measures the archive
// when the manifest does not give its size, and reports on the channel.
#include <string>

#include "commun/canal.hpp"
#include "commun/repeindre.hpp"
#include "maj/evenements.hpp"
#include "net/conditionnel.hpp"

namespace maj {

// Sends at most one LauncherUpdateAvailable, then exactly one CheckFinished,
// each followed by a repaint request. Runs on its own thread; never throws.
// version.json is asked with the validators `cache` holds for it.
void check_for_updates(std::string update_address, commun::Sender<UpdateEvent> sender,
                       commun::RepaintHandle repaint,
                       net::ConditionalCache& cache = net::process_conditional_cache());

}  // namespace maj
