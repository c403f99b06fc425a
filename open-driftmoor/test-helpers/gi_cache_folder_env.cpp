// The test program's bounce-light cache folder. Races launched in this
// process on a day track bake and cache their light; without this the cache
// would go to the user's own folder. Set before any test runs, so the
// programs the tests start share it; a run that names its own keeps it.

#include "kvq_platform/env.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace gi_cache_folder_env {

namespace {

struct GiCacheFolder {
  kvq_testkit::TempDir dir;
  GiCacheFolder() {
    if (!kvq_platform::env::var_bytes("KVQ_GI_DIR")) kvq_platform::env::set_var("KVQ_GI_DIR", dir.path().string());
  }
};

const GiCacheFolder folder;

}  // namespace

}  // namespace gi_cache_folder_env
