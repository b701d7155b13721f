#pragma once
// The shell's file icons over freedesktop data: the shared MIME database
// ("globs2", "generic-icons") names a file's type and icon, and the
// Adwaita then hicolor themes give the picture at a size.

#include <string>
#include <string_view>

namespace platform {

// Pixel sizes of the shell image-list size codes 0-4 (large, small,
// extra large, system small, jumbo); 0 for other codes.
int shell_icon_size(int size_code);

// The icon name of a file key. A key starting with '/' names a file on disk:
// a directory gives "folder", an executable "application-x-executable",
// anything else (or a missing file) is named by its file name. Other keys
// (".txt", "readme") never touch the disk and are named by their text.
// Unknown types give "text-x-generic" for "text/..." types, else
// "application-x-generic".
std::string file_icon_name(std::string_view key);

// The PNG file of an icon in the Adwaita or hicolor theme at a pixel size,
// else at the theme size nearest to it; empty when neither theme has it.
std::string icon_theme_file(std::string_view icon_name, int pixels);

// Where the MIME database and the icon themes are read from (the system's
// folders by default); tests point them at fixtures. Takes effect for data
// not read yet.
void set_shell_data_folders(std::string mime_folder, std::string icons_folder);

}  // namespace platform
