#include "server/ops_export.hpp"

#include "core/fields.hpp"
#include "core/layout.hpp"
#include "export/images.hpp"
#include "export/link_preview.hpp"
#include "export/markdown.hpp"
#include "platform/desktop.hpp"
#include "server/ops_desktop.hpp"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>

#include <ctime>
#include <optional>

namespace vantorel::server {

namespace {

// A query piece decoded as a form value ("+" is a space); nothing for a bad percent escape.
std::optional<std::string> form_decoded(std::string_view piece) {
  const auto encoded = boost::urls::make_pct_string_view(piece);
  if (!encoded) return std::nullopt;
  return encoded->decode(boost::urls::encoding_opts(/*space_as_plus=*/true));
}

// The first value of the query parameter `id`; "" when it is missing or cannot be read.
// Split by hand: Boost.URL 1.81's parse_query reads past the end of the view it is given.
std::string first_id(std::string_view query) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto param = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto eq = param.find('=');
    if (form_decoded(param.substr(0, eq)) != "id") continue;
    if (eq == std::string_view::npos) return "";
    return form_decoded(param.substr(eq + 1)).value_or("");
  }
  return "";
}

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
  return answered(export_::yt_title(json::value(first_id(query)), h.backend().settings.video_base));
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
