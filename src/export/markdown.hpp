#pragma once
// The Markdown export: a world written out as a folder tree of Markdown files, one per topic,
// with copies of its pictures. Stateless; runs on the caller's thread and takes no lock (it
// works on one document read once). Two exports in the same minute share a folder.

#include <boost/json/value.hpp>

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantorel::export_ {

namespace fs = std::filesystem;
namespace json = boost::json;

// A title as a file or folder name: \ / : * ? " < > | line feed, carriage return, tab and NUL
// become spaces, white space is trimmed at both ends, "無題" when nothing is left, then cut to
// 60 characters (after the trim, so it may end in a space).
std::string safe_name(std::string_view title);

// Where an export writes and reads.
struct ExportPlaces {
  fs::path home;           // the data home: pictures "images/…" are read below it
  fs::path gimg;           // the attachments folder: pictures "gimg/…"
  std::string video_base;  // scheme and host of the video site's watch address
};

// Writes `world` below layout::exports(home) into "<safe name>_<YYYY-MM-DD_HHMM of `now`>" (made
// or reused), one file per topic below the root, and answers {"path": folder, "count":
// topics}. Pictures are copied only from regular files inside the data home or the
// attachments folder. Failures to create a folder or write a file throw; a folder this call
// made is then removed again.
json::object write_markdown(const json::value& world, const ExportPlaces& places, std::time_t now);

}  // namespace vantorel::export_
