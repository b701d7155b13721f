// quent-installer: the Quent Browser online installer.
#include "app/installer.h"
#include "platform/kernel32.h"

int main(int argc, char** argv) {
  quent::map_large_blocks();
  platform::set_command_line(argc, argv);
  return quent::wWinMain(reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr)), nullptr, GetCommandLineW(), 1);
}
