/*
 * Serves the page, the current world's data and revision, and the saves, plus the past exams.
 * Reads and saves of the world go through the back end's saver for the request's world; the two
 * save routes first refuse a request whose X-World header is not a world id. Past exam files are
 * looked up by a percent-decoded name cut to its last path component.
 */
#include "server/ops_world.hpp"

#include "core/fields.hpp"
#include "core/files.hpp"
#include "core/layout.hpp"
#include "core/text.hpp"
#include "store/past_exams.hpp"
#include "store/world.hpp"

#include <boost/url/decode_view.hpp>
#include <boost/url/pct_string_view.hpp>

#include <set>

namespace vantorel::server {

namespace {

// The save routes name their world explicitly: no fallback to the main world for a write.
bool names_its_world(Call& call) {
  // The header itself is checked, not call.world(), so a missing or malformed X-World refuses the
  // save.
  return store::is_world_id(call.header("X-World"));
}

// Built once and copied into each refused save.
const auto UNNAMED_WORLD =
    core::invalid(core::FailureCode::invalid_request, "保存先の世界がわかりません");

}  // namespace

Outcome page(Call& call, std::string_view) {
  // The page is read from disk on every request.
  return Answer(Bytes{core::read_file(call.backend().settings.here / layout::PAGE)},
                "text/html; charset=utf-8");
}

Outcome world_data(Call& call, std::string_view) {
  return Answer(Bytes{call.backend().saver.answer(call.world())}, std::string(JSON_TYPE));
}

Outcome revision(Call& call, std::string_view) {
  return call.backend().saver.state(call.world());
}

Outcome held_topics(Call& call, std::string_view) {
  return call.backend().saver.held(call.world());
}

Outcome release_held(Call& call, std::string_view) {
  const auto body = call._body();
  std::set<std::string> ids;
  // Non-string ids are skipped, and the set drops duplicates.
  for (const auto& id : core::fields::list(body.as_object(), "ids"))
    if (id.is_string()) ids.emplace(id.get_string());
  call.backend().saver.release(call.world(), ids);
  return json::object{{"ok", true}};
}

Outcome save_world(Call& call, std::string_view) {
  // Checked before the body is read, so a refused save parses nothing.
  if (!names_its_world(call)) return UNNAMED_WORLD;
  auto body = call._body();
  // An empty body reads as {}.
  if (!store::is_whole_world(body))
    return core::invalid(core::FailureCode::not_a_world, "世界のデータとして読み取れませんでした");
  // The object is moved into the saver; a failed save passes its error on as it is.
  const auto rev = call.backend().saver.save(call.world(), std::move(body.get_object()));
  if (!rev) return rev.error();
  return json::object{{"ok", true}, {"rev", *rev}};
}

Outcome save_patch(Call& call, std::string_view) {
  if (!names_its_world(call)) return UNNAMED_WORLD;
  return answered(call.backend().saver.save_patch(call.world(), call._body().as_object()));
}

Outcome past_exam_list(Call& call, std::string_view) {
  return store::list_past_exams(layout::past_exams(call.backend().worlds.home()));
}

// GET /api/kakomon/<name>: the name percent-decoded, reduced to its last path component.
Outcome past_exam_file(Call& call, std::string_view rest) {
  // Malformed escapes such as "%zz" give 404.
  const auto encoded = boost::urls::make_pct_string_view(rest);
  if (!encoded) return not_found();
  std::string name;
  for (const char c : encoded->decode()) name.push_back(c);
  // Names whose decoded bytes are not valid UTF-8 give 404.
  if (!core::is_valid_utf8(name)) return not_found();
  // "..%2Fsecret.pdf" decodes to "../secret.pdf" and is cut to "secret.pdf", so the lookup stays
  // in the past exams folder.
  if (const auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  auto doc = store::read_past_exam(layout::past_exams(call.backend().worlds.home()), name);
  // A name read_past_exam cannot find or read gives 404.
  if (!doc) return not_found();
  return std::move(*doc);
}

}  // namespace vantorel::server
