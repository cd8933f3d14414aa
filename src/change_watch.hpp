#ifndef PLAYSTATE_CHANGE_WATCH_HPP
#define PLAYSTATE_CHANGE_WATCH_HPP

#include <map>
#include <set>
#include <string>

// Returns the file that `path` names once its links are followed, as
// resolve_links does; `path` itself when a link cannot be read.
std::string file_named_by(const std::string& path);

// The changes of the state file at a path, seen through inotify on the
// directory that holds it and, when it is a link, on the directory of the
// file it names. A directory that is missing is waited for: its nearest
// existing ancestor is watched for it to be made, and then it is watched.
class ChangeWatch {
 public:
  // Starts watching `path`, an absolute path. fd() is -1, with errno set,
  // when inotify cannot be had.
  explicit ChangeWatch(std::string path);
  ~ChangeWatch();
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;

  // Returns the inotify descriptor, non-blocking and close-on-exec, to poll
  // for reading.
  int fd() const { return fd_; }

  // Reads every event waiting, without blocking. Returns true if one of them
  // may have changed the file: the file, or the link's, written, made,
  // removed or renamed, a directory on the way to it made, removed or
  // renamed, or events lost to a full queue. Watches again wherever such an
  // event leads, and drops the watches no longer needed.
  bool changed();

  // Returns why a directory could not be watched ("cannot watch DIR:
  // REASON"), or "" when every one is watched.
  const std::string& trouble() const { return trouble_; }

 private:
  // Watches the directories that hold the path and its link's target now,
  // or their nearest existing ancestors, and drops every other watch.
  void rewatch();
  // Adds the watch that sees `file` change to `watches`.
  void watch_toward(const std::string& file, std::map<int, std::set<std::string>>& watches);

  std::string path_;
  int fd_;
  // For each watch descriptor, the names in its directory whose events count.
  std::map<int, std::set<std::string>> names_;
  std::string trouble_;
};

#endif  // PLAYSTATE_CHANGE_WATCH_HPP
