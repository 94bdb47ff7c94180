#include "ai/gateway.hpp"

#include "ai/api_key.hpp"
#include "core/files.hpp"
#include "core/text.hpp"

#include <filesystem>

namespace vantorel::ai {

namespace fs = std::filesystem;
using core::FailureCode;

namespace {

constexpr std::string_view NEED_KEY =
    "AI を使うには、「設定とツール」→「AI の設定」で API キーを入れてください";
constexpr std::string_view TOO_SLOW = "AI の応答が5分を超えたので止めました";
constexpr std::string_view REFUSED = "AI がこの内容には答えられないと判断しました";
constexpr std::string_view UNREADABLE = "AI の答えを読み取れませんでした: ";
constexpr std::size_t EXCERPT = 300;
constexpr int MAX_TOKENS = 16000;
constexpr std::string_view ACCOUNT_CONSOLE = "console.anthropic.com";
// A reply of MAX_TOKENS is well below this; what a runaway tool prints beyond it is dropped.
constexpr std::size_t MAX_TOOL_OUTPUT = 16u << 20;

bool mentions_credit(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text.find("credit") != std::string::npos;
}

// The failure table of the Messages request; the first matching row decides.
core::Failure failure_of(const VendorFailure& f) {
  using Kind = VendorFailure::Kind;
  switch (f.kind) {
    case Kind::authentication:
      return core::declined(
          FailureCode::key_refused,
          "API キーが使えなくなっています。「設定とツール」→「AI の設定」で入れ直してください");
    case Kind::rate_limit:
      return core::declined(
          FailureCode::busy,
          "AI が混み合っているか、使える量の上限に達しました。少し待ってからもう一度どうぞ");
    case Kind::timed_out:
      return core::declined(FailureCode::timed_out, TOO_SLOW);
    case Kind::no_connection:
      return core::declined(FailureCode::offline, OFFLINE_MESSAGE);
    case Kind::permission:
    case Kind::status:
      if (f.status == 402 || mentions_credit(f.message))
        return core::declined(FailureCode::no_credit,
                              "Anthropic のアカウントの残高が足りないようです（" +
                                  std::string(ACCOUNT_CONSOLE) + " で確かめられます）");
      return core::declined(FailureCode::vendor_error,
                            "AI の呼び出しでエラーが出ました（" + std::to_string(f.status) + "）");
    case Kind::other:
      break;
  }
  return core::declined(FailureCode::vendor_error, CALL_FAILED_MESSAGE);
}

// The `text` of every text block, in reply order, joined with nothing in between.
std::string reply_text(const json::object& reply) {
  std::string text;
  const auto* content = reply.if_contains("content");
  if (!content || !content->is_array()) return text;
  for (const auto& block : content->get_array()) {
    const auto* obj = block.if_object();
    if (!obj) continue;
    const auto* type = obj->if_contains("type");
    const auto* t = obj->if_contains("text");
    if (type && type->is_string() && type->get_string() == "text" && t && t->is_string())
      text += t->get_string();
  }
  return text;
}

// The bytes as UTF-8 text: every byte that does not begin a well-formed sequence becomes U+FFFD.
std::string as_utf8(const std::string& bytes) {
  if (core::is_valid_utf8(bytes)) return bytes;
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = 1;
    while (n <= 4 && i + n <= bytes.size() &&
           !core::is_valid_utf8(std::string_view(bytes).substr(i, n)))
      ++n;
    if (n <= 4 && i + n <= bytes.size()) {
      out.append(bytes, i, n);
      i += n;
    } else {
      core::append_utf8(out, U'\uFFFD');
      ++i;
    }
  }
  return out;
}

// A fresh, empty folder for one run of the tool, removed with whatever it holds at the end.
class RunFolder {
 public:
  RunFolder() {
    std::error_code ec;
    const auto temp = fs::temp_directory_path(ec);
    if (ec) return;
    if (auto made = core::make_fresh_folder(temp, "vantorel-claude-")) path_ = std::move(*made);
  }
  ~RunFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const fs::path& path() const { return path_; }  // empty when it could not be made

 private:
  fs::path path_;
};

// Runs the command-line tool: its standard output trimmed, or its whole standard error when
// that is empty; or a message when it could not run or ran out of time.
ApiText run_tool(const AiContext& ai, const std::string& prompt,
                 const std::optional<std::string>& alias) {
  const RunFolder folder;
  if (folder.path().empty()) return core::declined(FailureCode::vendor_error, CALL_FAILED_MESSAGE);
  platform::ProcessSpec spec;
  spec.argv = {ai.settings.claude.string(), "-p", prompt};
  if (alias) spec.argv.insert(spec.argv.end(), {"--model", *alias});
  spec.working_folder = folder.path();
  spec.time_limit = ai.settings.claude_time_limit;
  spec.max_output = MAX_TOOL_OUTPUT;
  spec.streams = platform::Streams::separate;
  const auto r = ai.seams.run(spec);
  if (r.outcome == platform::ProcessResult::Outcome::not_started)
    return core::declined(FailureCode::vendor_error, CALL_FAILED_MESSAGE);
  if (r.outcome == platform::ProcessResult::Outcome::timed_out)
    return core::declined(FailureCode::timed_out, TOO_SLOW);
  const auto out = as_utf8(r.output);
  const auto trimmed = core::trim(out);
  if (!trimmed.empty()) return std::string(trimmed);
  return as_utf8(r.error_output);
}

}  // namespace

std::string model_id(const std::optional<std::string>& alias) {
  if (alias)
    for (const auto& m : MODELS)
      if (m.alias == *alias) return std::string(m.id);
  return std::string(DEFAULT_MODEL);
}

ApiText ask_api(const AiContext& ai, const std::string& prompt,
                const std::optional<std::string>& alias, const std::string& key) {
  const auto id = model_id(alias);
  json::object body{
      {"model", id},
      {"max_tokens", MAX_TOKENS},
      {"messages", json::array{json::object{{"role", "user"}, {"content", prompt}}}},
  };
  const VendorClient client(ai.settings.anthropic_base_url, ai.seams.http, ai.seams.sleep,
                            ai.settings.vendor);
  const auto kind = id == model_id("haiku") ? MessagesKind::plain : MessagesKind::fallback_beta;
  const auto r = client.messages(key, std::move(body), kind);
  if (r.failure) return failure_of(*r.failure);
  const auto* stop = r.reply->if_contains("stop_reason");
  if (stop && stop->is_string() && stop->get_string() == "refusal")
    return core::declined(FailureCode::model_refused, REFUSED);
  return reply_text(*r.reply);
}

AskResult answer_from(std::string_view output) {
  const auto open = output.find('{');
  const auto close = open == std::string_view::npos ? open : output.rfind('}');
  if (close != std::string_view::npos && close > open) {
    try {
      auto v = core::parse_json(output.substr(open, close - open + 1));
      if (v.is_object()) return std::move(v.get_object());
    } catch (const core::JsonError&) {
    }
  }
  return core::declined(FailureCode::unreadable_answer,
                        std::string(UNREADABLE) + std::string(core::cut(output, EXCERPT)));
}

AskResult ask_claude(const AiContext& ai, const std::string& prompt,
                     const std::optional<std::string>& alias) {
  if (ai.settings.noai) return core::declined(FailureCode::ai_off, NOAI_MESSAGE);
  ApiText got;
  if (const auto key = api_key(ai); !key.empty()) {
    got = ask_api(ai, prompt, alias, key);
    if (got) *got = std::string(core::trim(*got));
  } else {
    std::error_code ec;
    if (ai.settings.demo || !fs::exists(ai.settings.claude, ec))
      return core::declined(FailureCode::need_key, NEED_KEY);
    got = run_tool(ai, prompt, alias);
  }
  if (!got) return got.error();
  return answer_from(*got);
}

Ask Gateway::ask() const {
  return [this](const std::string& prompt, const std::optional<std::string>& alias) {
    return ask_claude(prompt, alias);
  };
}

AskResult Gateway::ask_claude(const std::string& prompt,
                              const std::optional<std::string>& alias) const {
  return ai::ask_claude(context_, prompt, alias);
}

}  // namespace vantorel::ai
