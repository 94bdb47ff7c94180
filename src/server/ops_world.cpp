#include "server/ops_world.hpp"

#include "core/files.hpp"
#include "core/layout.hpp"
#include "core/text.hpp"
#include "store/past_exams.hpp"
#include "store/world.hpp"

#include <boost/url/decode_view.hpp>
#include <boost/url/pct_string_view.hpp>

#include <optional>

namespace vantorel::server {

namespace {

// The save routes name their world explicitly: no fallback to the main world for a write.
std::optional<Answer> refuse_unnamed_world(H& h) {
  if (store::is_world_id(h.header("X-World"))) return std::nullopt;
  return Answer{400, json::object{{"error", "保存先の世界がわかりません"}}};
}

}  // namespace

Answer page(H& h, std::string_view) {
  return {200, Bytes{core::read_file(h.backend().settings.here / layout::PAGE)},
          "text/html; charset=utf-8"};
}

Answer world_data(H& h, std::string_view) { return {200, Bytes{h.backend().worlds.load_answer()}}; }

Answer revision(H& h, std::string_view) {
  return {200, json::object{{"rev", h.backend().saver.current_rev()}}};
}

Answer save_world(H& h, std::string_view) {
  if (auto refusal = refuse_unnamed_world(h)) return *refusal;
  auto body = h._body();
  // A document that could never be read back as a world, or one without its topics (an empty
  // body reads as {}), would replace the stored world with nothing.
  const auto* obj = body.if_object();
  const auto* nodes = obj ? obj->if_contains("nodes") : nullptr;
  if (!nodes || !nodes->is_object() || !nodes->get_object().contains("root")) {
    return {400, json::object{{"error", "世界のデータとして読み取れませんでした"}}};
  }
  const auto rev = h.backend().saver.save(std::move(body.get_object()));
  return {200, json::object{{"ok", true}, {"rev", rev}}};
}

Answer save_patch(H& h, std::string_view) {
  if (auto refusal = refuse_unnamed_world(h)) return *refusal;
  auto answer = h.backend().saver.save_patch(h._body().as_object());
  return {answer.status, std::move(answer.body)};
}

Answer past_exam_list(H& h, std::string_view) {
  return {200, store::list_past_exams(layout::past_exams(h.backend().worlds.home()))};
}

// GET /api/kakomon/<name>: the name percent-decoded, reduced to its last path component.
Answer past_exam_file(H& h, std::string_view rest) {
  const auto encoded = boost::urls::make_pct_string_view(rest);
  if (!encoded) return not_found();
  std::string name;
  for (const char c : encoded->decode()) name.push_back(c);
  if (!core::is_valid_utf8(name)) return not_found();
  if (const auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  auto doc = store::read_past_exam(layout::past_exams(h.backend().worlds.home()), name);
  if (!doc) return not_found();
  return {200, std::move(*doc)};
}

}  // namespace vantorel::server
