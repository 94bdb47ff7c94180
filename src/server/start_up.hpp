#pragma once
// What every start does with its data home before it serves, the desktop window's and the
// stand-alone server's alike.

#include "server/backend.hpp"

#include <cstdio>
#include <exception>

namespace vantorel::server {

// Runs one step of the start or of housekeeping; its failure is reported on standard error and
// the next step still runs.
template <class Step>
void run_step(const char* what, Step step) {
  try {
    step();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Vantorel: %s failed: %s\n", what, e.what());
  }
}

// Takes the start-up snapshot and writes the sync tool's ignore file (a failure of either is
// reported on standard error and the start goes on), then looks over the worlds on a thread of
// its own, naming on standard error each one that cannot be read.
void start_up(const Backend& backend);

}  // namespace vantorel::server
