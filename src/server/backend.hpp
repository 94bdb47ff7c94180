#pragma once
// The back end's state for one process: its settings and the stores the operations use. Made
// once at initialisation, then shared by every request thread; each member guards itself.

#include "server/settings.hpp"
#include "store/saver.hpp"
#include "store/world.hpp"

namespace vantorel::server {

struct Backend {
  // Creates the data home; throws when it cannot be created.
  explicit Backend(Settings s) : settings(std::move(s)), worlds(settings.home), saver(worlds) {}

  const Settings settings;
  const store::Worlds worlds;
  store::Saver saver;
};

}  // namespace vantorel::server
