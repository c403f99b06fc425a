#pragma once

// KVQ_PHOTO: a script of photo-mode operations played once by a scripted
// run: it enters photo mode, places and turns the photo camera, sets field
// of view, depth of field and the overlay, and takes stills. Pieces are
// split at ";", each "operation=argument", matched byte for byte.

#include <string_view>

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::photo::script {

void run_photo_script(state::AppState& app, std::string_view script);

}  // namespace open_driftmoor::app::photo::script
