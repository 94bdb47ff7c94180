#pragma once
// The back end's state for one process: its settings and the stores the operations use. Made
// once at initialisation, then shared by every request thread; each member guards itself.

#include "ai/gateway.hpp"
#include "export/link_preview.hpp"
#include "server/settings.hpp"
#include "store/history.hpp"
#include "store/saver.hpp"
#include "store/search.hpp"
#include "store/world.hpp"

namespace vantorel::server {

struct Backend {
  // Creates the data home; throws when it cannot be created.
  explicit Backend(Settings s)
      : settings(std::move(s)),
        worlds(settings.home),
        saver(worlds),
        gateway({settings.ai(), {}}) {}

  const Settings settings;
  const store::Worlds worlds;
  store::Saver saver;
  // The link-preview cache file of the data home, with the lock of its rewrites.
  export_::LinkCache link_cache{settings.home};
  // The AI gateway: AI operations call `gateway.ask()` for the `ai::Ask` they pass to features.
  const ai::Gateway gateway;
  // The texts of every world, kept for searching across worlds.
  store::Search search{worlds};
  // What listings of the kept states have read already.
  store::StateMemo kept_states;
};

}  // namespace vantorel::server
