#pragma once
// The route tables: which operation answers which method and target, in dispatch order.

#include "server/call.hpp"

#include <span>
#include <string_view>

namespace vantorel::server {

enum class Method { get, post };
enum class Match { exact, prefix };

// An operation gets the call (the body, headers, world and backend) and the part of the target
// after a prefix route's text ("" for exact routes).
using Operation = Outcome (*)(Call& call, std::string_view rest);

struct Route {
  Method method;
  std::string_view path;
  Match match;
  Operation op;
};

// The first row of the method's table that matches the target exactly as it arrived (query
// included, nothing decoded); nullptr when none does. `rest` gets the text after a prefix.
const Route* find_route(Method method, std::string_view target, std::string_view& rest);

}  // namespace vantorel::server
