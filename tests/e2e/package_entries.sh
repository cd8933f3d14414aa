# shellcheck shell=bash
# shellcheck disable=SC2034  # read by the scripts that source this
# The desktop entries of Spotify's packages, as each package installs it:
# the client's Debian package, Arch's spotify-launcher, and the entry the
# Flatpak exports. The launch tests lay them out for the launchers to start,
# and tests/desktop_layout.sh as what a machine has installed.
#
#   $client_desktop_entry    spotify.desktop, from the Debian package
#   $launcher_desktop_entry  spotify-launcher.desktop, from Arch's package
#   $flatpak_desktop_entry   com.spotify.Client.desktop, exported by flatpak
readonly client_desktop_entry='[Desktop Entry]
Type=Application
Name=Spotify
GenericName=Music Player
Icon=spotify-client
TryExec=spotify
Exec=spotify %U
Terminal=false
MimeType=x-scheme-handler/spotify;
Categories=Audio;Music;Player;AudioVideo;
StartupWMClass=spotify'
readonly launcher_desktop_entry='[Desktop Entry]
Type=Application
Name=Spotify (Launcher)
GenericName=Music Player
Icon=spotify-launcher
TryExec=spotify-launcher
Exec=spotify-launcher --uri %U
Terminal=false
MimeType=x-scheme-handler/spotify;
Categories=Audio;Music;Player;AudioVideo;
StartupWMClass=spotify'
readonly flatpak_desktop_entry='[Desktop Entry]
Type=Application
Name=Spotify
GenericName=Music Player
Icon=com.spotify.Client
Exec=/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=spotify --file-forwarding com.spotify.Client @@u %U @@
Terminal=false
MimeType=x-scheme-handler/spotify;
Categories=Audio;Music;Player;AudioVideo;
StartupWMClass=spotify
X-Flatpak-RenamedFrom=spotify.desktop;
X-Flatpak=com.spotify.Client'
