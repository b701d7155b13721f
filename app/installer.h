#pragma once
// The installer's entry: console, elevation (relaunching itself elevated
// and then starting the installed browser), the command line handed to the
// engine, the installer window and the engine's message loop.

#include <functional>
#include <string>

#include "api/vorlix_api.h"
#include "platform/win32_types.h"

namespace quent {

// Runs the engine's message loop and answers its exit code.
using loop_functor = std::function<intptr_t()>;

// The program's entry: the process exit code (-1 reaches a Linux parent as 255).
int wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR command_line, int show);

void attach_parent_console();
// True when the installer UI runs in this process; false when the process
// is to exit at once with code 0 (an elevated copy ran and the browser was
// started).
bool ensure_elevated();
DWORD is_process_elevated();
// Starts `path` with the verb "runas" and no arguments; with `exit_code`
// waits for it and stores its exit code. 0 or a system error code.
DWORD run_elevated_and_wait(const std::u16string& path, DWORD* exit_code);
std::u16string module_path();
// Starts an absolute path ("\" read as "/") to an executable regular file,
// hidden, with `parameters`; 0, else a system error code (2 for any other
// path).
DWORD run_program(const std::u16string& path, const std::u16string& parameters);
void pass_command_line_to_engine();
intptr_t run_installer_window(loop_functor loop);

// The module instance the "res:" loader reads resources from.
HINSTANCE app_instance_handle();
// (Re)opens the app archive compiled into the program.
void open_app_archive();
// The open app archive the "this://app/" loader reads (null before the window).
vorlix_archive app_archive_handle();

// Blocks of 128 KiB and more (window pictures, animation frames, downloads
// in flight) are mapped and returned whole when freed, instead of the C
// library raising that limit after the first large free and keeping later
// pictures in the heap once they are gone. Called first by both programs.
void map_large_blocks();

// Called with the installer window once it is shown, before the loop runs
// (the demonstration build takes its screenshots through it); null clears.
using window_observer = std::function<void(vorlix_window)>;
void set_window_observer(window_observer observer);

// The window-message hook registered with create_window; `param` is the
// vorlix::window to call.
intptr_t window_delegate(vorlix_window window, uint32_t message, uintptr_t wparam, intptr_t lparam, void* param,
                         int32_t* handled);

}  // namespace quent
