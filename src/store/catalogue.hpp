#pragma once
// The catalogue of worlds: listing, creating from templates, deleting into the trash folder
// `消した世界`, listing the trash (removing entries older than 30 days) and restoring. Plain
// functions over the whole data home, safe on any request thread: listings take no lock
// because world files are only ever replaced whole; delete and restore move files under the
// saver's lock. The time is a parameter so that tests can set the clock.

#include "core/failure.hpp"
#include "core/json.hpp"
#include "store/saver.hpp"
#include "store/world.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::store {

namespace fs = std::filesystem;
namespace json = boost::json;

// Days a deleted world stays in the trash before a listing removes it.
inline constexpr int TRASH_DAYS = 30;

// The 14-digit local time stamp of trash names and new ids (YYYYMMDDhhmmss).
std::string local_stamp(TimePoint t);

// A new world id: "w", the local stamp of `now` and four random lowercase hex digits; one
// whose file `worlds/<id>.json` exists already is never given.
std::string new_world_id(const Worlds& worlds, TimePoint now);

// The ids of the worlds in the list's order: "main" when anything lies at `data.json` (or
// only its temporary `data.tmp`), then every `worlds/*.json` entry whose name is a world id, by
// file name, whatever it is (a world that cannot be read is one of the list).
std::vector<std::string> world_ids(const Worlds& worlds);

// The name a world is listed under: its `name`, or the default for a world without one.
std::string world_name(const json::value& doc, const std::string& id);

// [{"id", "name", "count", "updated"}] of the worlds of world_ids(). A world that cannot be
// read is listed with count -1, "unreadable" (what is wrong) and "file" (its place in the data
// home), named on standard error, and left alone.
json::array list_worlds(const Worlds& worlds);

// Names on standard error each world of world_ids() that cannot be read.
void report_unreadable_worlds(const Worlds& worlds);

// [{"id", "name", "desc", "count"}] for the templates `personal` and `team` of the folder, each
// when its file exists. Throws when an existing template is not JSON.
json::array list_templates(const fs::path& templates);

// Writes a new world `worlds/<id>.json` named by `name` (trimmed, cut to 40 characters;
// "新しい世界" when absent or empty), with the nodes and links of `<template>.json` from the
// templates folder when it exists (its last path component only); every node gets
// created = updated = now and its posts at = now + position. Returns {"id": <id>}.
json::object new_world(const Worlds& worlds, const fs::path& templates, const json::value& name,
                       const json::value& template_name, TimePoint now);

// Writes `doc` (an object) as a new world `worlds/<id>.json`, without its revision; the file
// is whole or absent. Returns {"id": <id>}.
json::object add_world(const Worlds& worlds, json::value doc, TimePoint now);

// Moves `worlds/<w>.json` into the trash as `<w>__<stamp>.json` and removes its `.json.bak`.
// {"ok": true}; declined with "この世界は消せません" for main, an absent or invalid id, and
// with "見つかりません" when the world has no file.
core::Result<json::object> delete_world(const Worlds& worlds, Saver& saver, const json::value& w,
                                        TimePoint now);

// [{"file", "name", "count", "deleted"}] of the trash, by file name descending; files whose
// stamp is more than 30 whole days before `now` are deleted for good and left out; files with an
// unreadable stamp or content are left out and left alone.
json::array list_trash_worlds(const Worlds& worlds, TimePoint now);

// Moves a trash file (named by its last path component) back to `worlds/<id>.json`; the id is
// the name's part before its last "__", or a new id when that part is taken, is "main" or is no
// world id. {"id": <id>}, or declined with "見つかりません".
core::Result<json::object> restore_world(const Worlds& worlds, Saver& saver,
                                         const json::value& fname, TimePoint now);

}  // namespace vantorel::store
