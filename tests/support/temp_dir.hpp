#ifndef PLAYSTATE_TESTS_TEMP_DIR_HPP
#define PLAYSTATE_TESTS_TEMP_DIR_HPP

#include <string>

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Returns the directory's path, without a trailing slash.
  const std::string& path() const { return path_; }

  // Writes `bytes` to the file `name` inside the directory and returns its
  // path. Aborts the test run if the file cannot be written.
  std::string write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

#endif  // PLAYSTATE_TESTS_TEMP_DIR_HPP
