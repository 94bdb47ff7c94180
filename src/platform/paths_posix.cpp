/*
 * Looks up the home folder of the process's real user id in the system's account database.
 */
#include "platform/paths.hpp"

#include <pwd.h>
#include <unistd.h>

namespace vantorel::platform {

fs::path account_home() {
  const passwd* account = ::getpwuid(::getuid());
  return account && account->pw_dir ? fs::path(account->pw_dir) : fs::path("/");
}

}  // namespace vantorel::platform
