#pragma once
// Every name of the data home, of the folders beside it and of the program folder, in one
// place: no other file spells one. Pure functions.
//
// The data home (platform::data_home), and who writes each entry:
//   data.json                        the main world                          store::Saver
//   data.json.bak                    its short-term copy (up to a minute old) store::Saver
//   data.tmp                         the main world while it is written      store::Saver
//   worlds/<id>.json, .json.bak, .tmp the other worlds, in the same way       store::Saver, store
//   catalogue 消した世界/<id>__<stamp>.json      worlds in the trash                     store
//   catalogue バックアップ/<prefix>-<date>.json.gz  day copies ("data" for the main world,
//                                    else the world's id), .tmp while made   backup::daily_backup
//   バックアップ/起動ごと/<stamp>/      start-up snapshots: data.json and
//                                    worlds/<id>.json, .tmp while copied,
//                                    .lnk while shared with an older one     backup::startup_backup
//   images/<name>                    pasted pictures, .tmp while written     export::save_image
//   添付/<name>                       pictures served at /gimg/ (unless KESTREN_GIMG names
//                                    another folder), put there by people     (nobody)
//   書き出し/<world>_<time>/           Markdown exports (their pictures in
//                                    images/)                               export::write_markdown
//   書き出し/報告書/<name>.md           AI reports                             ai::pyramid
//   過去問/<name>.json                past exam sets, put there by people     (nobody)
//   linkcache.json                   link previews, .tmp while written       export::LinkCache
//   vantorel.lock                    the owner's lock and its port           platform::HomeLock
//   端末ごと/基準/<id>.json            this device's own (never shared): the last version of
//                                    each world known to be on every device  store::Saver
//   端末ごと/保留/<id>.json            topics of a world that another device changed too,
//                                    waiting for the person to choose         store::Saver
//   端末ごと/最後/<id>.json            a hard link to the world file as this device last
//                                    wrote or took it in                      store::Saver
//   端末ごと/番号/<id>                 the highest revision given to the world here  store::Saver
//   バックアップ/取り込んだ競合/<name>   a sync tool's conflict copies, once merged  store::Saver
//   バックアップ/読めなかったファイル/<stamp>-<name>  what lay in the place of a world that could
//                                    not be read, moved aside before a whole save  store::Saver
//   .stignore                        what the sync tool keeps to this device (written once
//                                    when absent)                             store::sync
// Beside the data home: Vantorel-window/, the desktop window's own storage with its lock
// (vantorel.lock) and the port it last served on (port)                     app launcher
// The archive folder (the settings' outbox, "Vantorel バックアップ" in Documents unless set):
//   Vantorel-<YYYYMMDD-hhmm>.zip on request, Vantorel-自動-<date>.zip daily   backup archives
// The program folder (platform::program_folder), written by the install:
//   index.html, mode.json, contact.json, vantorel.png, templates/<id>.json,
//   sample/data.json and sample/worlds/<id>.json

#include <filesystem>
#include <string>
#include <string_view>

namespace vantorel::layout {

namespace fs = std::filesystem;

// The data home.
inline constexpr std::string_view MAIN_WORLD = "data.json";
inline constexpr std::string_view WORLDS = "worlds";
inline constexpr std::string_view WORLD_EXTENSION = ".json";
inline constexpr std::string_view TEMPORARY_EXTENSION = ".tmp";
inline constexpr std::string_view SHORT_TERM_EXTENSION = ".bak";
inline constexpr std::string_view SHARING_EXTENSION = ".lnk";
inline constexpr std::string_view TRASH = "消した世界";
inline constexpr std::string_view BACKUPS = "バックアップ";
inline constexpr std::string_view SNAPSHOTS = "起動ごと";
inline constexpr std::string_view MAIN_DAY_COPY_PREFIX = "data";
inline constexpr std::string_view COMPRESSED_EXTENSION = ".gz";
inline constexpr std::string_view IMAGES = "images";
inline constexpr std::string_view ATTACHMENTS = "添付";
inline constexpr std::string_view EXPORTS = "書き出し";
inline constexpr std::string_view REPORTS = "報告書";
inline constexpr std::string_view PAST_EXAMS = "過去問";
inline constexpr std::string_view LINK_CACHE = "linkcache.json";
inline constexpr std::string_view LOCK = "vantorel.lock";
inline constexpr std::string_view DEVICE = "端末ごと";
inline constexpr std::string_view DEVICE_BASES = "基準";
inline constexpr std::string_view DEVICE_HELD = "保留";
inline constexpr std::string_view DEVICE_LAST = "最後";
inline constexpr std::string_view DEVICE_REVISIONS = "番号";
inline constexpr std::string_view MERGED_COPIES = "取り込んだ競合";
inline constexpr std::string_view UNREADABLE_KEPT = "読めなかったファイル";
inline constexpr std::string_view SYNC_IGNORE = ".stignore";
// Beside the data home.
inline constexpr std::string_view WINDOW_STORAGE = "Vantorel-window";
inline constexpr std::string_view WINDOW_PORT = "port";
// The archive folder.
inline constexpr std::string_view ARCHIVES_IN_DOCUMENTS = "Vantorel バックアップ";
inline constexpr std::string_view ARCHIVE_PREFIX = "Vantorel-";
inline constexpr std::string_view AUTOMATIC_ARCHIVE_PREFIX = "Vantorel-自動-";
inline constexpr std::string_view ARCHIVE_EXTENSION = ".zip";
// The program folder.
inline constexpr std::string_view PAGE = "index.html";
inline constexpr std::string_view MODE = "mode.json";
inline constexpr std::string_view CONTACT = "contact.json";
inline constexpr std::string_view ICON = "vantorel.png";
inline constexpr std::string_view TEMPLATES = "templates";
inline constexpr std::string_view SAMPLE = "sample";

// Where world `id` lives inside a data home, a snapshot or an archive: "data.json" for
// "main", else "worlds/<id>.json".
fs::path world_place(std::string_view id);
// The day-copy name prefix of world `id`: "data" for "main", else the id.
std::string day_copy_prefix(std::string_view id);
// A day copy's name before compression: "<prefix>-<date>.json".
std::string day_copy_name(std::string_view prefix, std::string_view date);

// A world file's temporary while it is written (x.json → x.tmp) and its short-term copy
// (x.json → x.json.bak).
fs::path temporary_of(const fs::path& file);
fs::path short_term_copy_of(const fs::path& file);
// Any other file's temporary while it is written: the name with ".tmp" added.
fs::path part_of(const fs::path& file);

fs::path worlds(const fs::path& home);
fs::path trash(const fs::path& home);
fs::path backups(const fs::path& home);
fs::path snapshots(const fs::path& home);
fs::path images(const fs::path& home);
fs::path attachments(const fs::path& home);
fs::path exports(const fs::path& home);
fs::path reports(const fs::path& home);
fs::path past_exams(const fs::path& home);
fs::path link_cache(const fs::path& home);
fs::path lock(const fs::path& home);
fs::path device(const fs::path& home);
// This device's base of world `id`, and the topics of it held for the person.
fs::path device_base(const fs::path& home, std::string_view id);
fs::path device_held(const fs::path& home, std::string_view id);
fs::path device_last(const fs::path& home, std::string_view id);
fs::path device_revision(const fs::path& home, std::string_view id);
fs::path merged_copies(const fs::path& home);
fs::path unreadable_kept(const fs::path& home);
fs::path sync_ignore(const fs::path& home);

}  // namespace vantorel::layout
