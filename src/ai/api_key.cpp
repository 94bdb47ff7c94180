#include "ai/api_key.hpp"

#include "core/text.hpp"
#include "platform/keychain.hpp"

#include <algorithm>
#include <filesystem>

namespace vantorel::ai {

namespace {

using core::FailureCode;

constexpr std::string_view STORE_FAILED = "キーチェーンに保存できませんでした: ";
constexpr std::size_t STORE_DETAIL_MAX = 200;

platform::Keychain keychain(const AiContext& ai) {
  return platform::Keychain(
      ai.settings.os, {ai.settings.key_service, std::string(KEY_ACCOUNT), std::string(KEY_LABEL)},
      ai.seams.run);
}

core::Failure store_failure(const platform::KeychainStore& store) {
  using Outcome = platform::KeychainStore::Outcome;
  std::string reason;
  switch (store.outcome) {
    case Outcome::failed:
      reason = core::trim(store.detail);
      break;
    case Outcome::not_started:
      reason = "キーを保存する道具を起動できませんでした";
      break;
    case Outcome::timed_out:
      reason = "10 秒たっても終わりませんでした";
      break;
    case Outcome::unavailable:
      reason = store.detail;
      break;
    case Outcome::stored:
      break;
  }
  // Tool output is not promised to be UTF-8; a cut must not split a character either way.
  if (!core::is_valid_utf8(reason)) reason = "";
  return core::declined(
      FailureCode::keychain,
      std::string(STORE_FAILED) + std::string(core::cut(reason, STORE_DETAIL_MAX)));
}

bool key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

json::value or_null(const std::optional<std::string>& text) {
  return text ? json::value(*text) : json::value(nullptr);
}

}  // namespace

std::string api_key(const AiContext& ai) {
  return keychain(ai).read();
}

std::optional<core::Failure> set_api_key(const AiContext& ai, const std::string& key) {
  if (key.empty()) {
    keychain(ai).remove();
    return std::nullopt;
  }
  const auto store = keychain(ai).store(key);
  if (store.outcome == platform::KeychainStore::Outcome::stored) return std::nullopt;
  return store_failure(store);
}

std::optional<core::Failure> check_api_key(const AiContext& ai, const std::string& key) {
  const VendorClient client(ai.settings.anthropic_base_url, ai.seams.http, ai.seams.sleep,
                            ai.settings.vendor);
  const auto failure = client.retrieve_model(key, model_id("haiku"));
  if (!failure) return std::nullopt;
  using Kind = VendorFailure::Kind;
  switch (failure->kind) {
    case Kind::authentication:
      return core::declined(FailureCode::key_refused,
                            "このキーは使えませんでした。コピーし間違いがないか確かめてください");
    case Kind::permission:
      return core::declined(FailureCode::key_not_allowed, "このキーには使う権限がありません");
    case Kind::timed_out:
    case Kind::no_connection:
      return core::declined(FailureCode::offline, OFFLINE_MESSAGE);
    case Kind::rate_limit:
    case Kind::status:
      return core::declined(FailureCode::vendor_error,
                            "確かめられませんでした（" + std::to_string(failure->status) + "）");
    case Kind::other:
      break;
  }
  return core::declined(FailureCode::vendor_error, CALL_FAILED_MESSAGE);
}

std::optional<std::string> ai_source(const AiContext& ai) {
  if (ai.settings.noai) return std::nullopt;
  if (!api_key(ai).empty()) return "key";
  std::error_code ec;
  if (!ai.settings.demo && std::filesystem::exists(ai.settings.claude, ec)) return "cli";
  return std::nullopt;
}

bool has_key_form(std::string_view key) {
  if (!key.starts_with(KEY_PREFIX)) return false;
  const auto rest = key.substr(KEY_PREFIX.size());
  return rest.size() >= 20 && std::all_of(rest.begin(), rest.end(), key_char);
}

namespace {

// Steps 2 to 5 of the key answer: the failure, or nothing.
std::optional<core::Failure> change_key(const AiContext& ai, const std::string& key) {
  if (ai.settings.noai) return core::declined(FailureCode::ai_off, NOAI_MESSAGE);
  if (key.empty()) return set_api_key(ai, "");
  if (!has_key_form(key))
    return core::declined(
        FailureCode::malformed_key,
        "API キーの形が違うようです（" + std::string(KEY_PREFIX) + " で始まる長い文字です）");
  if (auto refused = check_api_key(ai, key)) return refused;
  return set_api_key(ai, key);
}

}  // namespace

json::object change_api_key(const AiContext& ai, const json::value& key) {
  const auto failure = change_key(ai, std::string(core::trim(core::text_form(key))));
  const auto source = ai_source(ai);
  return {{"ok", !failure},
          {"error", failure ? json::value(failure->message) : json::value(nullptr)},
          {"code", failure ? json::value(core::code_name(failure->code)) : json::value(nullptr)},
          {"ai", source.has_value()},
          {"aiSource", or_null(source)}};
}

json::object capabilities(const AiContext& ai) {
  const auto source = ai_source(ai);
  return {{"ai", source.has_value()},
          {"aiSource", or_null(source)},
          {"demo", ai.settings.demo},
          {"byok", !ai.settings.noai}};
}

}  // namespace vantorel::ai
