/*
 * Serves pictures, link previews, video titles, image uploads and the Markdown export to the page.
 * Pictures come from one of two folders through the shared picture() helper, which answers raw
 * bytes with the type read_picture found, or 404. The export loads the current world, writes it,
 * then opens the written path on the desktop.
 */
#include "server/ops_export.hpp"

#include "core/fields.hpp"
#include "core/layout.hpp"
#include "export/images.hpp"
#include "export/link_preview.hpp"
#include "export/markdown.hpp"
#include "platform/desktop.hpp"
#include "server/ops_desktop.hpp"

#include <ctime>
#include <optional>

namespace vantorel::server {

namespace {

// A body field, null when the key is missing. A body that is not an object throws.
json::value field(Call& call, std::string_view key) {
  // The body is read again on each call; each route here calls this once.
  return core::fields::value(call._body().as_object(), key);
}

Outcome picture(const std::filesystem::path& folder, std::string_view rest) {
  // `rest` is the rest of the request path after the route, handed to read_picture as it is.
  auto found = export_::read_picture(folder, rest);
  if (!found) return not_found();
  // The bytes and content type are moved out of the found picture into the answer.
  return Answer(Bytes{std::move(found->bytes)}, std::move(found->content_type));
}

}  // namespace

Outcome yt_title(Call& call, std::string_view query) {
  // The query value is wrapped as a JSON string for yt_title; an absent id becomes "".
  return answered(
      export_::yt_title(json::value(query_value(query, "id")), call.backend().settings.video_base));
}

Outcome image_file(Call& call, std::string_view rest) {
  return picture(layout::images(call.backend().settings.home), rest);
}

Outcome gimg_file(Call& call, std::string_view rest) {
  return picture(call.backend().settings.gimg, rest);
}

Outcome save_image(Call& call, std::string_view) {
  return answered(export_::save_image(call.backend().settings.home, field(call, "data")));
}

Outcome export_md(Call& call, std::string_view) {
  const auto& settings = call.backend().settings;
  const export_::ExportPlaces places{settings.home, settings.gimg, settings.video_base};
  auto result =
      export_::write_markdown(call.backend().worlds.load(call.world()), places, std::time(nullptr));
  // Shown once everything is written; a desktop that cannot open it changes nothing.
  platform::open_path(desktop_form(settings), std::string(result.at("path").as_string()));
  return result;
}

Outcome link_info(Call& call, std::string_view) {
  // A missing "url" reaches the cache as JSON null.
  return answered(call.backend().link_cache.link_info(field(call, "url")));
}

}  // namespace vantorel::server
