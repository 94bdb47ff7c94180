#pragma once
// The AI gateway: one prompt in, a model answer (the JSON object cut out of the reply) or a
// Japanese message out. The source is the stored API key (the vendor's Messages API) or,
// without a key, the `claude` command-line tool. Keeps nothing between calls and takes no
// lock; each call has its own request or child process, so calls run on any number of request
// threads at once, each blocking its thread for up to the 300-second limit.
//
// AI features get the gateway as an `Ask` from the back end:
//
//   const ai::Ask ask = h.backend().gateway.ask();
//   const ai::AskResult r = ask(prompt, "sonnet");
//   if (!r) return r.error();
//
// and tests give the features a fake `Ask` instead.

#include "ai/ask.hpp"
#include "ai/context.hpp"
#include "core/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::ai {

// The reply text of the API, or a declined failure with the message.
using ApiText = core::Result<std::string>;

// One Messages request with the key: the "haiku" model as a plain request, every other model
// through the beta operation with the server-side fallback. Gives the text of the reply's text
// blocks joined in order, the refusal message for a refusal, or the message of a failure.
ApiText ask_api(const AiContext& ai, const std::string& prompt,
                const std::optional<std::string>& alias, const std::string& key);

// The whole gateway: NOAI refuses; a stored key goes to ask_api (the tool is then never tried);
// otherwise the command-line tool, unless DEMO or there is no file at CLAUDE. The JSON object
// is cut out of the output by answer_from.
AskResult ask_claude(const AiContext& ai, const std::string& prompt,
                     const std::optional<std::string>& alias = std::nullopt);

// The object from the first "{" to the last "}" after it, parsed; otherwise the read message
// with the first 300 characters of the output.
AskResult answer_from(std::string_view output);

// The gateway the back end owns for the life of the process. Immutable; shared by every
// request thread.
class Gateway {
 public:
  explicit Gateway(AiContext context) : context_(std::move(context)) {}

  // ask_claude bound to this gateway, for the AI features. The gateway must outlive it.
  Ask ask() const;
  AskResult ask_claude(const std::string& prompt,
                       const std::optional<std::string>& alias = std::nullopt) const;

  const AiContext& context() const { return context_; }

 private:
  AiContext context_;
};

}  // namespace vantorel::ai
