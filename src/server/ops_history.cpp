/*
 * Lists, opens and restores the kept states of the request's world. Every operation finds the
 * states through the same places (data home and outbox), the request's world and the back end's
 * kept_states, and state_of reads the "ref" of the body for opening and restoring. Restoring never
 * touches the current world: the old document is renamed and added as a new world.
 */
#include "server/ops_history.hpp"

#include "core/fields.hpp"
#include "store/catalogue.hpp"
#include "store/history.hpp"

#include <chrono>

namespace vantorel::server {

namespace {

// Every entry carries ref, kind, time, size and readable; a readable state adds its name and topic
// count, an unreadable one only its problem.
json::object entry(const store::KeptState& s) {
  json::object o{{"ref", s.ref},
                 {"kind", s.kind},
                 {"time", s.time},
                 {"size", s.size},
                 {"readable", s.readable}};
  if (s.readable) {
    o["name"] = s.name;
    o["topics"] = s.topics;
  } else {
    o["problem"] = s.problem;
  }
  return o;
}

store::StatePlaces places(Call& call) {
  const auto& s = call.backend().settings;
  return {s.home, s.outbox};
}

// The state the body's "ref" names.
core::Result<store::OpenedState> state_of(Call& call) {
  const auto body = call._body();
  const auto* ref = core::fields::member(body, "ref");
  // A missing or non-string ref is declined exactly as an unknown one is, with not_found.
  if (!ref || !ref->is_string())
    return core::declined(core::FailureCode::not_found, "見つかりません");
  return store::open_state(places(call), call.world(), ref->get_string(),
                           call.backend().kept_states);
}

}  // namespace

Outcome state_list(Call& call, std::string_view) {
  json::array states;
  for (const auto& s : store::list_states(places(call), call.world(), call.backend().kept_states))
    states.push_back(entry(s));
  return json::object{{"states", std::move(states)}};
}

Outcome state_open(Call& call, std::string_view) {
  auto state = state_of(call);
  if (!state) return state.error();
  return json::object{{"world", std::move(state->world)}};
}

Outcome state_restore(Call& call, std::string_view) {
  auto state = state_of(call);
  if (!state) return state.error();
  // The bindings refer into `state`, so the world is renamed in place and then moved into the
  // store.
  auto& [world, time] = *state;
  auto& doc = world.as_object();
  // The name is built from the state's own name and time, and set in the document so the new world
  // carries it.
  const auto name = store::restored_name(core::fields::text(doc, "name"), time);
  doc["name"] = name;
  auto made =
      store::add_world(call.backend().worlds, std::move(world), std::chrono::system_clock::now());
  // The name is added to add_world's answer as well, giving {"id", "name"}.
  made["name"] = name;
  return made;
}

}  // namespace vantorel::server
