#pragma once
// The installer's main-window object: it serves "res:" and "this://app/"
// resources to its window and offers the scripts the class "Frame" with
// its native methods (Window.this.Frame.<method>()).

#include <string>

#include "api/vorlix_host.h"

namespace quent {

class Frame : public vorlix::window, public vorlix::host<vorlix::window> {
 public:
  Frame() = default;

  const vom_passport_t* om_describe() const override;
  uint32_t on_load_data(vorlix_load_data* record) override;
  uint32_t on_engine_destroyed(vorlix_notification* record) override;

  // The window created for this object (null until create_window answered,
  // again after the engine destroyed it).
  vorlix_window window_handle = nullptr;
  // Set once set_callback and window_attach_handler were called.
  bool handler_attached = false;

 protected:
  ~Frame() override = default;
};

// Processor architecture codes of the scripts: 0 unknown, 1 ARM64,
// 2 x86 32-bit, 3 x64.
int get_system_arch();

// The installer's release stream.
inline constexpr const char* release_stream = "beta";

// Writes the program path (argument 0, as it was started) and CR LF into
// "Quent Browser/installname" under the user's data folder ($XDG_DATA_HOME,
// else ~/.local/share), creating the folders. Raises std::filesystem_error
// when the folder cannot be read or made, std::runtime_error without a data
// folder; a failed open or write is only logged.
void write_installer_name_file();

// The folder that stands for the user's local application data.
std::string local_data_folder();

}  // namespace quent
