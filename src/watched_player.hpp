#ifndef PLAYSTATE_WATCHED_PLAYER_HPP
#define PLAYSTATE_WATCHED_PLAYER_HPP

// playerctl's option that picks the watched player, the Spotify desktop
// client, by its MPRIS name, "spotify", and no other: without it playerctl
// acts on the first player on the bus, as often as not a browser's tab. With
// the player absent, a command so picked reaches no player at all.
constexpr const char* kPlayerOption = "--player=spotify";

// The follower's commands, through the shell, with that option.
constexpr const char* kPauseCommand = "playerctl --player=spotify pause";
constexpr const char* kPlayCommand = "playerctl --player=spotify play";

#endif  // PLAYSTATE_WATCHED_PLAYER_HPP
