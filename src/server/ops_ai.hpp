#pragma once
// Operations of the AI settings, as the route table calls them. Each runs on its request's
// thread; they keep nothing and read the key store afresh.

#include "server/call.hpp"

#include <string_view>

namespace vantorel::server {

// GET /api/caps: {ai, aiSource, demo, byok}; also the probe of the personal-mode launcher.
Outcome capabilities(Call& call, std::string_view rest);
// POST /api/ai/key: stores, checks or removes the API key; {ok, error, ai, aiSource}.
Outcome change_api_key(Call& call, std::string_view rest);

}  // namespace vantorel::server
