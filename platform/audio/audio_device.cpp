/*
 * Plays sound by pulling float frames from a client callback on a thread of its own, and sending
 * them to ALSA or, with the null backend, discarding them at the pace of real time. Initialising
 * picks the backend and opens the output, starting launches the thread, stopping raises a flag and
 * joins it, and uninitialising stops before freeing. The caller's thread and the device thread
 * share one state object, whose atomics carry the run flags and the volume. A thread may also end
 * by itself after an ALSA error, and starting again then joins it first.
 */
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "platform/audio/audio_device.h"
#include "platform/audio/audio_libraries.h"

using platform::audio::alsa;

namespace {

// Frames handed to the data callback at a time: 10 ms.
ma_uint32 period_frames(ma_uint32 sample_rate) { return sample_rate / 100 ? sample_rate / 100 : 1; }

// As a wish, none means no preference; as a device's kind, it means that no backend could be
// opened.
enum class backend { none, null, alsa };

struct device_state {
  ma_device_config config;
  backend kind = backend::none;
  snd_pcm_t* pcm = nullptr;
  std::thread thread;
  std::atomic<bool> running{false};
  std::atomic<bool> stop_asked{false};
  std::atomic<float> volume{1.0f};
};

device_state* state_of(const ma_device* d) { return d ? static_cast<device_state*>(d->internal) : nullptr; }

// ALSA's "default" output at the device's format; false (nothing left
// open) when there is none.
bool open_alsa(device_state& s) {
  const platform::audio::alsa_functions* a = alsa();
  if (!a) return false;
  snd_pcm_t* pcm = nullptr;
  if (a->open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
  // The last two arguments allow ALSA to resample and ask for a latency of 100000 microseconds, or
  // 100 ms.
  if (a->set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, s.config.playback.channels,
                         s.config.sampleRate, 1, 100000) < 0) {
    a->close(pcm);
    return false;
  }
  s.pcm = pcm;
  return true;
}

void apply_volume(std::vector<float>& samples, float volume) {
  if (volume == 1.0f) return;
  for (float& x : samples) x *= volume;
}

// The device thread: asks the callback for a period at a time, applies
// the volume and hands the frames on (ALSA) or lets the period's time pass
// (null), until asked to stop; then the stop callback.
void run_device(ma_device* device, device_state* s) {
  const ma_uint32 channels = s->config.playback.channels;
  const ma_uint32 frames = period_frames(s->config.sampleRate);
  std::vector<float> buffer(size_t(frames) * channels);
  // At 22050 Hz a period is 220 frames, and 220 * 1000000 / 22050 gives 9977 microseconds.
  const auto period = std::chrono::microseconds(int64_t(frames) * 1000000 / s->config.sampleRate);
  auto next = std::chrono::steady_clock::now();
  while (!s->stop_asked.load()) {
    // Whatever the callback leaves unwritten is then silence, not the previous period.
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    s->config.dataCallback(device, buffer.data(), nullptr, frames);
    apply_volume(buffer, s->volume.load());
    if (s->kind == backend::alsa) {
      snd_pcm_sframes_t written = alsa()->writei(s->pcm, buffer.data(), frames);
      if (written < 0 && alsa()->recover(s->pcm, int(written), 1) < 0) break;
    } else {
      // Counting from the previous deadline, not from now, keeps the callback's running time from
      // adding up as drift.
      next += period;
      std::this_thread::sleep_until(next);
    }
  }
  if (s->kind == backend::alsa) alsa()->drop(s->pcm);
  // Cleared before the stop callback, so that ma_device_is_started already answers false inside
  // it.
  s->running.store(false);
  if (s->config.stopCallback) s->config.stopCallback(device);
}

backend chosen_backend() {
  const char* choice = std::getenv("VORLIX_AUDIO");
  if (choice && !std::strcmp(choice, "null")) return backend::null;
  if (choice && !std::strcmp(choice, "alsa")) return backend::alsa;
  return backend::none;  // ALSA, else null
}

}  // namespace

ma_device_config ma_device_config_init(ma_device_type type) {
  ma_device_config c;
  c.deviceType = type;
  return c;
}

ma_result ma_device_init(ma_context*, const ma_device_config* config, ma_device* device) {
  if (!device || !config || !config->dataCallback || config->deviceType != ma_device_type_playback ||
      config->playback.format != ma_format_f32 || config->playback.channels < 1 || config->playback.channels > 32 ||
      config->sampleRate < 1 || config->sampleRate > 768000)
    return MA_INVALID_ARGS;
  auto* s = new (std::nothrow) device_state();
  if (!s) return MA_OUT_OF_MEMORY;
  s->config = *config;
  const backend wanted = chosen_backend();
  // Without a preference a failed ALSA open falls back to null; when "alsa" was asked for, the
  // kind stays none and init fails.
  if (wanted != backend::null && open_alsa(*s)) s->kind = backend::alsa;
  else if (wanted != backend::alsa) s->kind = backend::null;
  if (s->kind == backend::none) {
    delete s;
    return MA_FAILED_TO_INIT_BACKEND;
  }
  device->pUserData = config->pUserData;
  device->internal = s;
  return MA_SUCCESS;
}

void ma_device_uninit(ma_device* device) {
  device_state* s = state_of(device);
  if (!s) return;
  (void)ma_device_stop(device);
  // The thread uses both the state and the PCM handle until it returns, so it must be joined
  // before either is released.
  if (s->thread.joinable()) s->thread.join();
  if (s->pcm) alsa()->close(s->pcm);
  delete s;
  device->internal = nullptr;
}

ma_result ma_device_start(ma_device* device) {
  device_state* s = state_of(device);
  if (!s) return MA_INVALID_ARGS;
  if (s->running.load()) return MA_SUCCESS;
  if (s->thread.joinable()) s->thread.join();  // a thread that stopped by itself
  // The drop at the end of a previous run leaves the PCM stopped, and it must be prepared before
  // it takes frames again.
  if (s->pcm && alsa()->prepare(s->pcm) < 0) return MA_FAILED_TO_START_BACKEND_DEVICE;
  s->stop_asked.store(false);
  // Set before the thread exists: set afterwards, it could overwrite the false of a thread that
  // had already ended.
  s->running.store(true);
  try {
    s->thread = std::thread(run_device, device, s);
  } catch (...) {
    s->running.store(false);
    return MA_FAILED_TO_START_BACKEND_DEVICE;
  }
  return MA_SUCCESS;
}

ma_result ma_device_stop(ma_device* device) {
  device_state* s = state_of(device);
  if (!s) return MA_INVALID_ARGS;
  s->stop_asked.store(true);
  // Called from a device callback, this runs on the device thread, which cannot join itself; the
  // loop then ends after the current period.
  if (s->thread.joinable() && s->thread.get_id() != std::this_thread::get_id()) s->thread.join();
  return MA_SUCCESS;
}

bool ma_device_is_started(const ma_device* device) {
  const device_state* s = state_of(device);
  return s && s->running.load();
}

ma_result ma_device_set_master_volume(ma_device* device, float volume) {
  device_state* s = state_of(device);
  // Written as a negated comparison so that NaN is refused along with negative values. Volumes
  // above 1 are accepted and amplify.
  if (!s || !(volume >= 0.0f)) return MA_INVALID_ARGS;
  s->volume.store(volume);
  return MA_SUCCESS;
}

ma_result ma_device_get_master_volume(ma_device* device, float* volume) {
  device_state* s = state_of(device);
  if (!s || !volume) return MA_INVALID_ARGS;
  *volume = s->volume.load();
  return MA_SUCCESS;
}

const char* ma_device_backend_name(const ma_device* device) {
  const device_state* s = state_of(device);
  if (!s) return "";
  return s->kind == backend::alsa ? "alsa" : "null";
}
