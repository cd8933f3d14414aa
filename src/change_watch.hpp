#ifndef PLAYSTATE_CHANGE_WATCH_HPP
#define PLAYSTATE_CHANGE_WATCH_HPP

#include <cstdint>
#include <map>
#include <set>
#include <string>

// Returns the file that `path` names once its links are followed, as
// resolve_links does; `path` itself when a link cannot be read.
std::string file_named_by(const std::string& path);

// The changes of the state file at a path, seen through inotify on the
// directory that holds it and, when it is a link, on the directory of the
// file it names, and on the directory above each, which sees it go. A
// directory that is missing is waited for: its nearest existing ancestor is
// watched for it to be made, and then it is watched.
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
  // What one watch descriptor watches: its events, and the names in its
  // directory whose events count.
  struct Watched {
    uint32_t events = 0;
    std::set<std::string> names;
  };
  using Watches = std::map<int, Watched>;

  // Watches the directories on the way to the path and its link's target
  // now, and drops every other watch.
  void rewatch();
  // Adds to `watches` what sees `file` change: the nearest existing
  // directory on the way to it, and the one above that.
  void watch_toward(const std::string& file, Watches& watches);
  // Watches `dir` for `events` (with those it has in `watches` already),
  // counting those of `name`. Returns the watch descriptor, or -1 with errno
  // set.
  int watch(const std::string& dir, uint32_t events, const std::string& name, Watches& watches);

  std::string path_;
  int fd_;
  Watches watches_;
  std::string trouble_;
};

#endif  // PLAYSTATE_CHANGE_WATCH_HPP
