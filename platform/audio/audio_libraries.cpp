#include "platform/audio/audio_libraries.h"

#include <cstdio>
#include <iterator>
#include <mutex>

namespace platform::audio {

namespace {

std::mutex error_lock;
std::string last_error;

// Records and reports (once per library) why a library is unusable.
void report(const std::string& error) {
  std::fprintf(stderr, "audio: %s\n", error.c_str());
  std::lock_guard guard(error_lock);
  last_error = error;
}

}  // namespace

const sndfile_functions* sndfile() {
  static sndfile_functions f;
  static const bool loaded = [] {
    const tool::symbol_slot slots[] = {
        {"sf_open_virtual", reinterpret_cast<void**>(&f.open_virtual)},
        {"sf_close", reinterpret_cast<void**>(&f.close)},
        {"sf_readf_float", reinterpret_cast<void**>(&f.readf_float)},
    };
    std::string error;
    if (tool::load_library("libsndfile.so.1", slots, int(std::size(slots)), error)) return true;
    report(error + " (sounds cannot be decoded)");
    return false;
  }();
  return loaded ? &f : nullptr;
}

const alsa_functions* alsa() {
  static alsa_functions f;
  static const bool loaded = [] {
    const tool::symbol_slot slots[] = {
        {"snd_pcm_open", reinterpret_cast<void**>(&f.open)},
        {"snd_pcm_set_params", reinterpret_cast<void**>(&f.set_params)},
        {"snd_pcm_close", reinterpret_cast<void**>(&f.close)},
        {"snd_pcm_writei", reinterpret_cast<void**>(&f.writei)},
        {"snd_pcm_recover", reinterpret_cast<void**>(&f.recover)},
        {"snd_pcm_drop", reinterpret_cast<void**>(&f.drop)},
        {"snd_pcm_prepare", reinterpret_cast<void**>(&f.prepare)},
    };
    std::string error;
    if (tool::load_library("libasound.so.2", slots, int(std::size(slots)), error)) return true;
    report(error + " (no sound output but the null device)");
    return false;
  }();
  return loaded ? &f : nullptr;
}

std::string load_error() {
  std::lock_guard guard(error_lock);
  return last_error;
}

}  // namespace platform::audio
