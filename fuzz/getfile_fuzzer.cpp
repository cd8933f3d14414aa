// Differential fuzzer: getfile must return exactly the token that formatted
// string extraction takes from the same bytes in the classic locale, up to
// the token limit.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <string>

#include "fs_readers.hpp"

namespace {

// The file each input is written to, in a directory of its own that goes
// when the run ends; a crash leaves it, with the input that crashed.
class ScratchFile {
 public:
  ScratchFile() {
    char dir[] = "/tmp/getfile-fuzz.XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
      std::abort();
    }
    dir_ = dir;
    path_ = dir_ + "/input";
  }
  ~ScratchFile() {
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ScratchFile scratch;
  const std::string& path = scratch.path();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) {
    std::abort();
  }
  ::close(fd);

  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream stream(bytes);
  stream.imbue(std::locale::classic());
  std::string expected;
  stream >> expected;
  if (expected.size() > kTokenLimit) {
    expected.clear();  // getfile's documented bound
  }

  const std::string actual = getfile(path);
  if (actual != expected) {
    std::fprintf(stderr, "getfile returned %zu bytes, extraction %zu\n", actual.size(), expected.size());
    std::abort();
  }
  return 0;
}
