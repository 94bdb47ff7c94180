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
json::value field(H& h, std::string_view key) {
  return core::fields::value(h._body().as_object(), key);
}

Outcome picture(const std::filesystem::path& folder, std::string_view rest) {
  auto found = export_::read_picture(folder, rest);
  if (!found) return not_found();
  return Answer(Bytes{std::move(found->bytes)}, std::move(found->content_type));
}

}  // namespace

Outcome yt_title(H& h, std::string_view query) {
  return answered(
      export_::yt_title(json::value(query_value(query, "id")), h.backend().settings.video_base));
}

Outcome image_file(H& h, std::string_view rest) {
  return picture(layout::images(h.backend().settings.home), rest);
}

Outcome gimg_file(H& h, std::string_view rest) {
  return picture(h.backend().settings.gimg, rest);
}

Outcome save_image(H& h, std::string_view) {
  return answered(export_::save_image(h.backend().settings.home, field(h, "data")));
}

Outcome export_md(H& h, std::string_view) {
  const auto& settings = h.backend().settings;
  const export_::ExportPlaces places{settings.home, settings.gimg, settings.video_base};
  auto result = export_::write_markdown(h.backend().worlds.load(), places, std::time(nullptr));
  // Shown once everything is written; a desktop that cannot open it changes nothing.
  platform::open_path(desktop_form(settings), std::string(result.at("path").as_string()));
  return result;
}

Outcome link_info(H& h, std::string_view) {
  return answered(h.backend().link_cache.link_info(field(h, "url")));
}

}  // namespace vantorel::server
