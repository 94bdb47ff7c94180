#include "server/ops_history.hpp"

#include "store/catalogue.hpp"
#include "store/history.hpp"
#include "store/world.hpp"

#include <chrono>

namespace vantorel::server {

namespace {

json::object error(std::string_view message) { return {{"error", message}}; }

json::object entry(const store::KeptState& s) {
  json::object o{{"ref", s.ref}, {"kind", s.kind}, {"time", s.time}, {"size", s.size}, {"readable", s.readable}};
  if (s.readable) {
    o["name"] = s.name;
    o["topics"] = s.topics;
  } else {
    o["problem"] = s.problem;
  }
  return o;
}

store::StatePlaces places(H& h) {
  const auto& s = h.backend().settings;
  return {s.home, s.outbox};
}

// The state the body's "ref" names, or the error result to answer instead.
std::variant<store::OpenedState, json::object> state_of(H& h) {
  const auto body = h._body();
  const auto* obj = body.if_object();
  const auto* ref = obj ? obj->if_contains("ref") : nullptr;
  if (!ref || !ref->is_string()) return error("見つかりません");
  try {
    auto state = store::open_state(places(h), store::world_id(), ref->get_string(), h.backend().kept_states);
    if (!state) return error("見つかりません");
    return std::move(*state);
  } catch (const store::StateUnreadable& e) {
    return error(e.what());
  }
}

}  // namespace

Answer state_list(H& h, std::string_view) {
  json::array states;
  for (const auto& s : store::list_states(places(h), store::world_id(), h.backend().kept_states))
    states.push_back(entry(s));
  return {200, json::object{{"states", std::move(states)}}};
}

Answer state_open(H& h, std::string_view) {
  auto state = state_of(h);
  if (auto* failed = std::get_if<json::object>(&state)) return {200, std::move(*failed)};
  return {200, json::object{{"world", std::move(std::get<store::OpenedState>(state).world)}}};
}

Answer state_restore(H& h, std::string_view) {
  auto state = state_of(h);
  if (auto* failed = std::get_if<json::object>(&state)) return {200, std::move(*failed)};
  auto& [world, time] = std::get<store::OpenedState>(state);
  auto& doc = world.as_object();
  const auto* old_name = doc.if_contains("name");
  const auto name = store::restored_name(old_name ? core::text_form(*old_name) : std::string(), time);
  doc["name"] = name;
  auto made = store::add_world(h.backend().worlds, std::move(world), std::chrono::system_clock::now());
  made["name"] = name;
  return {200, std::move(made)};
}

}  // namespace vantorel::server
