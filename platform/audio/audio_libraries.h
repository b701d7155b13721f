#pragma once
// The sound libraries (libsndfile for decoding, libmpg123 for MPEG audio,
// ALSA for output) are loaded on first use rather than linked: programs that
// never play a sound do not map them. A library that cannot be loaded is
// reported once on stderr and its callers fail cleanly (decoding) or fall
// back (the null device).

#include <sndfile.h>
#include <alsa/asoundlib.h>
#include <mpg123.h>

#include <string>

#include "tool/shared_library.h"

namespace platform::audio {

struct sndfile_functions {
  decltype(&::sf_open_virtual) open_virtual = nullptr;
  decltype(&::sf_close) close = nullptr;
  decltype(&::sf_readf_float) readf_float = nullptr;
  decltype(&::sf_strerror) strerror = nullptr;
};

// MPEG audio is decoded here rather than through libsndfile, whose decoder
// handle cannot be told to keep the library's notes off stderr.
struct mpg123_functions {
  decltype(&::mpg123_new) create = nullptr;
  decltype(&::mpg123_delete) destroy = nullptr;
  decltype(&::mpg123_param) param = nullptr;
  decltype(&::mpg123_replace_reader_handle) replace_reader_handle = nullptr;
  decltype(&::mpg123_open_handle) open_handle = nullptr;
  decltype(&::mpg123_getformat) getformat = nullptr;
  decltype(&::mpg123_format_none) format_none = nullptr;
  decltype(&::mpg123_format) format = nullptr;
  decltype(&::mpg123_scan) scan = nullptr;
  decltype(&::mpg123_length) length = nullptr;
  decltype(&::mpg123_read) read = nullptr;
  decltype(&::mpg123_plain_strerror) plain_strerror = nullptr;
  decltype(&::mpg123_framebyframe_next) next_frame = nullptr;
  decltype(&::mpg123_framedata) frame_data = nullptr;
  decltype(&::mpg123_framepos) frame_position = nullptr;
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
const mpg123_functions* mpg123();
const alsa_functions* alsa();

// Why sndfile(), mpg123() or alsa() answered null ("" when each loaded or
// none was asked for yet).
std::string load_error();

}  // namespace platform::audio
