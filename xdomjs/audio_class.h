#pragma once
// The "Audio" script class: a sound loaded from a URL or a file, decoded and
// played on the audio device's thread, its end handed back to the
// document's thread through the view.

#include <atomic>
#include <cstdint>

#include "platform/audio/audio_device.h"
#include "tool/array.h"
#include "tool/mm_file.h"
#include "tool/resource.h"

namespace html {
class document;
class view;
}  // namespace html

namespace vjs {

class xcontext;

// One sound and its player. The device thread touches only the state,
// the counters, the finished flag and the decoder; everything else belongs
// to the thread that made it.
class audio : public tool::resource {
 public:
  enum : int32_t { stopped = 0, playing = 1, paused = 2 };
  // Why play failed: the decoder, the device's set-up or its start.
  enum : int32_t { decoder_failed = -1, device_init_failed = -2, device_start_failed = -3 };

  std::atomic<int32_t> state{stopped};
  std::atomic<uint64_t> frames_played{0};
  std::atomic<uint64_t> length{0};
  std::atomic<bool> finished{false};
  float volume = -1.0f;  // not set
  tool::array<uint8_t> sound_bytes;

  // Device thread: every data request, and the end of the sound or of the
  // device.
  virtual void on_progress() {}
  virtual void on_end() {}
  // Stops and releases device and decoder (nothing when stopped).
  virtual void stop();
  virtual void pause() { state.store(paused); }
  virtual void resume() { state.store(playing); }

  // Decodes `sound_bytes` and starts the device: 0, or a failure code.
  int32_t start();
  // The master volume while playing or paused; 0 when stopped.
  float current_volume();
  // Stores the volume and applies it to a running device (a negative one
  // stays stored but is refused there).
  void set_volume(float v);

 protected:
  ~audio() override;
  // Stops the device thread and releases device and decoder; false when
  // nothing was running.
  bool release_device();

 private:
  static void data_callback(ma_device* device, void* output, const void* input, ma_uint32 frame_count);
  static void stop_callback(ma_device* device);
  ma_decoder decoder_{};
  ma_device device_{};
  bool decoder_ready_ = false;
  bool device_ready_ = false;
};

void register_audio_class(xcontext& c);

// Sounds of the process that play or are paused, kept by their realms until
// they end or stop: a host running until its scripts are done waits for them.
int32_t sounds_playing();

}  // namespace vjs
