#pragma once
// Operations of pictures, link previews, video titles and the Markdown export, as the route
// table calls them. Each runs on its request's thread; the link cache serialises its rewrites.

#include "server/call.hpp"

#include <string_view>

namespace vantorel::server {

// GET /api/yt?<query>: the video answer for the first value of `id` ("" when absent).
Outcome yt_title(Call& call, std::string_view query);
// GET /images/<name>: a picture of the images folder, or 404.
Outcome image_file(Call& call, std::string_view rest);
// GET /gimg/<name>: a picture of the attachments folder, or 404.
Outcome gimg_file(Call& call, std::string_view rest);
// POST /api/image: stores the data URL of body field `data`.
Outcome save_image(Call& call, std::string_view rest);
// POST /api/export: exports the current world to Markdown and opens the folder; body not read.
Outcome export_md(Call& call, std::string_view rest);
// POST /api/link: the preview of body field `url`.
Outcome link_info(Call& call, std::string_view rest);

}  // namespace vantorel::server
