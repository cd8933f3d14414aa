#include "account.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// getpwuid's errno when it finds no record, as opposed to failing to read
// the database: 0, or one of the codes getpwuid(3) lists for "not found".
bool record_missing(int error) {
  return error == 0 || error == ENOENT || error == ESRCH || error == EBADF || error == EPERM;
}

}  // namespace

std::string account_home(std::string& error) {
  const uid_t uid = ::getuid();
  const std::string user = "user ID " + std::to_string(uid);
  errno = 0;
  const passwd* account = ::getpwuid(uid);
  if (account == nullptr) {
    error = record_missing(errno)
                ? "no account record for " + user
                : "cannot read the account database for " + user + ": " + std::strerror(errno);
    return {};
  }
  if (account->pw_dir == nullptr || account->pw_dir[0] == '\0') {
    error = "the account record for " + user + " has no home directory";
    return {};
  }
  return account->pw_dir;
}

std::string state_path(std::string& error) {
  std::string home = account_home(error);
  // Plain concatenation: a home ending in a slash gives a doubled slash,
  // which the file system accepts.
  return home.empty() ? home : home.append(kStateSuffix);
}
