#include "server/ops_ai.hpp"

#include "ai/api_key.hpp"
#include "core/fields.hpp"

namespace vantorel::server {

Outcome capabilities(Call& call, std::string_view) {
  return ai::capabilities(call.backend().gateway.context());
}

// A body that is not a JSON object ends the request without an answer, like every route that
// reads fields.
Outcome change_api_key(Call& call, std::string_view) {
  const auto body = call._body();
  return ai::change_api_key(call.backend().gateway.context(),
                            core::fields::value(body.as_object(), "key"));
}

}  // namespace vantorel::server
