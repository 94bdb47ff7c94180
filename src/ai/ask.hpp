#pragma once
// What every AI feature gets from the gateway: one prompt in, a model answer or a message out.

#include "core/failure.hpp"
#include "core/json.hpp"

#include <functional>
#include <optional>
#include <string>

namespace vantorel::ai {

namespace json = boost::json;

// The JSON object cut out of the model's reply, or a declined failure with the Japanese message
// for the user.
using AskResult = core::Result<json::object>;

// The gateway as the features see it: prompt and model alias ("sonnet", "haiku", or nothing
// for the default model). A replaceable seam, so features are tested without a model.
using Ask =
    std::function<AskResult(const std::string& prompt, const std::optional<std::string>& alias)>;

}  // namespace vantorel::ai
