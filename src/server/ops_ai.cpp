#include "server/ops_ai.hpp"

#include "ai/api_key.hpp"
#include "core/fields.hpp"

namespace vantorel::server {

Outcome capabilities(H& h, std::string_view) {
  return ai::capabilities(h.backend().gateway.context());
}

// A body that is not a JSON object ends the request without an answer, like every route that
// reads fields.
Outcome change_api_key(H& h, std::string_view) {
  const auto body = h._body();
  return ai::change_api_key(h.backend().gateway.context(),
                            core::fields::value(body.as_object(), "key"));
}

}  // namespace vantorel::server
