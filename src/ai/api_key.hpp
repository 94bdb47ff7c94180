#pragma once
// The user's API key in the system key store, its check with the vendor, and which AI source
// is usable. Nothing is kept in memory: every call reads the key store afresh, so these
// functions take no lock and may run on any number of request threads at once.

#include "ai/context.hpp"
#include "core/failure.hpp"
#include "core/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::ai {

namespace json = boost::json;

// The fixed beginning of every key the vendor issues.
inline constexpr std::string_view KEY_PREFIX = "sk-ant-";

// Messages shared with the gateway.
inline constexpr std::string_view NOAI_MESSAGE = "この版では AI の機能は使えません";
inline constexpr std::string_view OFFLINE_MESSAGE = "インターネットにつながっていないようです";
inline constexpr std::string_view CALL_FAILED_MESSAGE = "AI の呼び出しに失敗しました";

// The stored key with surrounding white space removed; "" when there is none or it cannot be
// read (no tool, failure, time-out).
std::string api_key(const AiContext& ai);

// Stores a non-empty key (replacing the stored one) or removes the item for an empty key.
// Nothing on success (a removal always succeeds), else the failure (code keychain).
std::optional<core::Failure> set_api_key(const AiContext& ai, const std::string& key);

// Asks the vendor whether the key may use the "haiku" model. Nothing when it may, else the
// failure (key_refused, key_not_allowed, offline, vendor_error).
std::optional<core::Failure> check_api_key(const AiContext& ai, const std::string& key);

// "key" when a key is stored, "cli" when the command-line tool is usable, nothing when AI is
// off (NOAI) or neither is there.
std::optional<std::string> ai_source(const AiContext& ai);

// True when the whole key is KEY_PREFIX followed by 20 or more of [A-Za-z0-9_-].
bool has_key_form(std::string_view key);

// POST /api/ai/key: `key` is the body's field (null when absent). Trims it, refuses it under
// NOAI or in a wrong form (the key store untouched), checks a new key with the vendor before
// storing it, removes the item for an empty key. Answers {ok, error, code, ai, aiSource}, with
// error and code null when it went well.
json::object change_api_key(const AiContext& ai, const json::value& key);

// GET /api/caps: {ai, aiSource, demo, byok}.
json::object capabilities(const AiContext& ai);

}  // namespace vantorel::ai
