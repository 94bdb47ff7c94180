#include "server/ops_ai.hpp"

#include "ai/api_key.hpp"

namespace vantorel::server {

Answer capabilities(H& h, std::string_view) {
  return {200, ai::capabilities(h.backend().gateway.context())};
}

// A body that is not a JSON object ends the request without an answer, like every route that
// reads fields.
Answer change_api_key(H& h, std::string_view) {
  const auto body = h._body();
  const auto* key = body.as_object().if_contains("key");
  return {200,
          ai::change_api_key(h.backend().gateway.context(), key ? *key : json::value(nullptr))};
}

}  // namespace vantorel::server
