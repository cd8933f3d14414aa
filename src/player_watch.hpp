#ifndef PLAYSTATE_PLAYER_WATCH_HPP
#define PLAYSTATE_PLAYER_WATCH_HPP

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// A running `playerctl --follow status`: its process and the read end of
// the pipe that carries its output.
struct PlayerWatch {
  pid_t pid = -1;
  int fd = -1;
};

// Starts `playerctl --player=spotify --follow status`, which follows the
// watched player alone (kPlayerOption), playerctl found on PATH as the
// follower finds it, its output on a pipe (close-on-exec, non-blocking) and
// its standard error shared with ours. The watch gets SIGTERM when this process
// ends, however it ends. Returns a watch with pid -1 and sets `error` to one
// line when playerctl cannot be started.
PlayerWatch start_player_watch(std::string& error);

// Asks the watched player for its status once, by `playerctl --player=spotify
// status`, and waits for the answer: a call that queues behind every command
// already sent to the player, so that the answer is its state after them.
// Returns the status line ("Playing", "Paused", "Stopped"), the empty line
// when the player is not on the bus, or nothing when playerctl cannot be run
// or gives no answer.
std::optional<std::string> player_status();

// Appends `chunk` to `pending` and moves every complete line out of it into
// `lines`, without its line feed. A partial line longer than `limit` bytes is
// dropped, so that a watch that never ends a line cannot grow it for ever.
void take_lines(std::string& pending, const std::string& chunk, std::vector<std::string>& lines,
                std::size_t limit);

// Returns a one-line account of a child's wait status `status`: "exit status
// N" or "signal N".
std::string wait_status_text(int status);

// Waits for the child `pid` to end, across interruptions, and returns how it
// ended as wait_status_text gives it, or "no wait status: REASON" when it
// cannot be waited for.
std::string wait_for_end(pid_t pid);

#endif  // PLAYSTATE_PLAYER_WATCH_HPP
