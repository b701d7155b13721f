/*
 * Fills three tables of function pointers from sound libraries opened at run time. sndfile(),
 * mpg123() and alsa() follow one pattern: a static table, a static flag whose initialiser loads
 * the library into that table through load_or_report, and an answer of the table or null. A
 * failure passes through report, which prints it and keeps the text that load_error() hands out.
 */
#include "platform/audio/audio_libraries.h"

#include <cstdio>
#include <iterator>
#include <mutex>

namespace platform::audio {

namespace {

// Guards last_error alone; the function tables need no lock, as they are written during static
// initialisation and only read later.
std::mutex error_lock;
std::string last_error;

// Records and reports (once per library) why a library is unusable.
void report(const std::string& error) {
  std::fprintf(stderr, "audio: %s\n", error.c_str());
  std::lock_guard guard(error_lock);
  // One text serves all three libraries, so a later failure replaces an earlier one.
  last_error = error;
}

// Loads `library` into the slots, or reports why it cannot serve and what
// follows from that.
bool load_or_report(const char* library, const tool::symbol_slot* slots, int count, const char* consequence) {
  std::string error;
  if (tool::load_library(library, slots, count, error)) return true;
  report(error + " (" + consequence + ")");
  return false;
}

}  // namespace

const sndfile_functions* sndfile() {
  static sndfile_functions f;
  // The language runs this initialiser once, even when several threads call at the same time; a
  // failed load is therefore remembered and not tried again.
  static const bool loaded = [] {
    // Each slot pairs a symbol name with the address of its pointer in f, so a wrong pairing would
    // compile and then call the wrong function.
    const tool::symbol_slot slots[] = {
        {"sf_open_virtual", reinterpret_cast<void**>(&f.open_virtual)},
        {"sf_close", reinterpret_cast<void**>(&f.close)},
        {"sf_readf_float", reinterpret_cast<void**>(&f.readf_float)},
        {"sf_strerror", reinterpret_cast<void**>(&f.strerror)},
    };
    return load_or_report("libsndfile.so.1", slots, int(std::size(slots)), "sounds cannot be decoded");
  }();
  return loaded ? &f : nullptr;
}

const mpg123_functions* mpg123() {
  static mpg123_functions f;
  static const bool loaded = [] {
    const tool::symbol_slot slots[] = {
        {"mpg123_new", reinterpret_cast<void**>(&f.create)},
        {"mpg123_delete", reinterpret_cast<void**>(&f.destroy)},
        {"mpg123_param", reinterpret_cast<void**>(&f.param)},
        {"mpg123_replace_reader_handle", reinterpret_cast<void**>(&f.replace_reader_handle)},
        {"mpg123_open_handle", reinterpret_cast<void**>(&f.open_handle)},
        {"mpg123_getformat", reinterpret_cast<void**>(&f.getformat)},
        {"mpg123_format_none", reinterpret_cast<void**>(&f.format_none)},
        {"mpg123_format", reinterpret_cast<void**>(&f.format)},
        {"mpg123_scan", reinterpret_cast<void**>(&f.scan)},
        {"mpg123_length", reinterpret_cast<void**>(&f.length)},
        {"mpg123_read", reinterpret_cast<void**>(&f.read)},
        {"mpg123_plain_strerror", reinterpret_cast<void**>(&f.plain_strerror)},
        {"mpg123_framebyframe_next", reinterpret_cast<void**>(&f.next_frame)},
        {"mpg123_framedata", reinterpret_cast<void**>(&f.frame_data)},
        {"mpg123_framepos", reinterpret_cast<void**>(&f.frame_position)},
    };
    return load_or_report("libmpg123.so.0", slots, int(std::size(slots)), "MPEG sounds cannot be decoded");
  }();
  // Null hides the whole table, so callers cannot pick up a table that was only partly filled.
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
    return load_or_report("libasound.so.2", slots, int(std::size(slots)), "no sound output but the null device");
  }();
  return loaded ? &f : nullptr;
}

std::string load_error() {
  // The text is copied while the lock is held, so the caller's string is unaffected by a later
  // report.
  std::lock_guard guard(error_lock);
  return last_error;
}

}  // namespace platform::audio
