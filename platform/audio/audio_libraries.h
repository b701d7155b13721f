#pragma once
// The sound libraries (libsndfile for decoding, ALSA for output) are loaded
// on first use rather than linked: programs that never play a sound do not
// map them. A library that cannot be loaded is reported once on stderr and
// its callers fail cleanly (decoding) or fall back (the null device).

#include <sndfile.h>
#include <alsa/asoundlib.h>

#include <string>

#include "tool/shared_library.h"

namespace platform::audio {

struct sndfile_functions {
  decltype(&::sf_open_virtual) open_virtual = nullptr;
  decltype(&::sf_close) close = nullptr;
  decltype(&::sf_readf_float) readf_float = nullptr;
};

struct alsa_functions {
  decltype(&::snd_pcm_open) open = nullptr;
  decltype(&::snd_pcm_set_params) set_params = nullptr;
  decltype(&::snd_pcm_close) close = nullptr;
  decltype(&::snd_pcm_writei) writei = nullptr;
  decltype(&::snd_pcm_recover) recover = nullptr;
  decltype(&::snd_pcm_drop) drop = nullptr;
  decltype(&::snd_pcm_prepare) prepare = nullptr;
};

// The loaded functions, or null when the library or one of its functions is
// missing (the reason in load_error()). Loaded once per process.
const sndfile_functions* sndfile();
const alsa_functions* alsa();

// Why sndfile() or alsa() answered null ("" when both loaded or neither was
// asked for yet).
std::string load_error();

}  // namespace platform::audio
