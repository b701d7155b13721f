#include <sys/types.h>

#include <cstring>
#include <memory>
#include <new>

#include "platform/audio/audio_device.h"
#include "platform/audio/audio_libraries.h"
#include "tool/format.h"

using platform::audio::mpg123;
using platform::audio::sndfile;

namespace {

// Sounds beyond these are refused rather than played.
constexpr int max_channels = 32;
constexpr int max_sample_rate = 768000;

// The bytes a sound file reads through libsndfile's virtual I/O, or
// through libmpg123's reader for MPEG audio (then `mpeg` is set).
struct memory_sound {
  const uint8_t* data = nullptr;
  std::unique_ptr<uint8_t[]> amended;  // when set, `data` points here
  sf_count_t size = 0;
  sf_count_t position = 0;
  SNDFILE* file = nullptr;
  mpg123_handle* mpeg = nullptr;
  int32_t channels = 0;     // of the MPEG output
  long rate = 0;            // of the MPEG output
  sf_count_t frames = 0;  // as the file's header or scan gives it
};

// One diagnostic per sound that cannot be played (document channel,
// warning level).
void report_undecodable(const char* reason) {
  constexpr int document_channel = 1, warning_level = 1;
  tool::debug_printf(document_channel, warning_level, "audio: not a playable sound (%s)\n", reason);
}

// Bytes that libsndfile would hand to libmpg123: an MPEG frame header at
// the start, after any ID3v2 tags, or a WAVE file whose format is MPEG.
bool is_mpeg_audio(const uint8_t* data, size_t size) {
  size_t at = 0;
  while (size - at >= 10 && std::memcmp(data + at, "ID3", 3) == 0) {
    // The tag's size: four 7-bit bytes, then a footer when flagged.
    const size_t body = size_t(data[at + 6] & 0x7F) << 21 | size_t(data[at + 7] & 0x7F) << 14 |
                        size_t(data[at + 8] & 0x7F) << 7 | size_t(data[at + 9] & 0x7F);
    const size_t whole = 10 + body + ((data[at + 5] & 0x10) ? 10 : 0);
    if (whole > size - at) return false;
    at += whole;
  }
  if (size - at >= 2 && data[at] == 0xFF && (data[at + 1] & 0xE0) == 0xE0) return true;
  // RIFF or RF64 WAVE: the format tag of its "fmt " chunk.
  if (size < 12 || (std::memcmp(data, "RIFF", 4) != 0 && std::memcmp(data, "RF64", 4) != 0) ||
      std::memcmp(data + 8, "WAVE", 4) != 0)
    return false;
  // A chunk's pad byte may lie past the end: `chunk` can pass `size` by one.
  for (size_t chunk = 12; chunk + 10 <= size;) {
    const uint32_t length = uint32_t(data[chunk + 4]) | uint32_t(data[chunk + 5]) << 8 |
                            uint32_t(data[chunk + 6]) << 16 | uint32_t(data[chunk + 7]) << 24;
    if (std::memcmp(data + chunk, "fmt ", 4) == 0) {
      const uint32_t tag = uint32_t(data[chunk + 8]) | uint32_t(data[chunk + 9]) << 8;
      // MPEG-1 layers 1 and 2 (0x50), layer 3 (0x55).
      return tag == 0x50 || tag == 0x55;
    }
    if (length > size - chunk - 8) return false;
    chunk += 8 + size_t(length) + (length & 1);
  }
  return false;
}

sf_count_t memory_length(void* user) { return static_cast<memory_sound*>(user)->size; }

sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<memory_sound*>(user);
  sf_count_t base = 0;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = m->position; break;
    case SEEK_END: base = m->size; break;
    default: return -1;
  }
  // Out-of-range seeks are clamped: the reader then meets the end.
  sf_count_t target = base + offset;
  if (target < 0) target = 0;
  if (target > m->size) target = m->size;
  m->position = target;
  return m->position;
}

sf_count_t memory_read(void* out, sf_count_t count, void* user) {
  auto* m = static_cast<memory_sound*>(user);
  sf_count_t left = m->size - m->position;
  if (count > left) count = left;
  if (count <= 0) return 0;
  std::memcpy(out, m->data + m->position, size_t(count));
  m->position += count;
  return count;
}

sf_count_t memory_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t memory_tell(void* user) { return static_cast<memory_sound*>(user)->position; }

// libmpg123's reader over the same bytes.
ssize_t mpeg_read(void* user, void* out, size_t count) {
  return ssize_t(memory_read(out, sf_count_t(count), user));
}
off_t mpeg_seek(void* user, off_t offset, int whence) { return off_t(memory_seek(sf_count_t(offset), whence, user)); }

// Every MPEG rate, all accepted as output formats so that a frame at
// another rate is a format change the reader sees: with no acceptable
// format libmpg123 writes an error to standard error whatever its quiet
// flag says.
constexpr long mpeg_rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// A handle that decodes quietly to 32-bit float, each frame at its own rate.
mpg123_handle* new_mpeg_handle(int& error) {
  const platform::audio::mpg123_functions* f = mpg123();
  mpg123_handle* h = f->create(nullptr, &error);
  if (!h) return nullptr;
  (void)f->param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_GAPLESS, 0.0);
  (void)f->param(h, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
  if ((error = f->replace_reader_handle(h, mpeg_read, mpeg_seek, nullptr)) != MPG123_OK) {
    f->destroy(h);
    return nullptr;
  }
  return h;
}

// An MPEG-1 layer II joint-stereo frame header with its stereo bound
// lowered to the frame's subband limit, or 0 when the bound lies within it.
// At 32 to 96 kb/s such a frame has 8 subbands (12 at 32 kHz) while the
// bound is 4 to 16.
uint32_t layer2_bound_within_limit(uint32_t header) {
  const uint32_t version = header >> 19 & 3, layer = header >> 17 & 3, bitrate = header >> 12 & 15,
                 rate = header >> 10 & 3, mode = header >> 6 & 3, extension = header >> 4 & 3;
  if (version != 3 || layer != 2 || mode != 1 || bitrate < 1 || bitrate > 6 || rate > 2) return 0;
  const uint32_t widest = rate == 2 ? 2 : 1;  // the extension whose bound is the limit
  if (extension <= widest) return 0;
  return (header & ~uint32_t(0x30)) | widest << 4;
}

// libmpg123 prints "Truncating stereo boundary to sideband limit." for
// every frame whose bound passes its limit, whatever its quiet flag says,
// and decodes the frame as if the bound were the limit. So the decoder
// reads a copy in which those headers carry the limit as their bound: the
// same sound, nothing printed. The frames are found by parsing the stream
// as the decoder will, without decoding it.
void lower_layer2_bounds(memory_sound* m) {
  const platform::audio::mpg123_functions* f = mpg123();
  int error = MPG123_OK;
  mpg123_handle* h = new_mpeg_handle(error);
  if (!h) return;
  (void)f->format_none(h);
  for (const long each : mpeg_rates) (void)f->format(h, each, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  memory_sound probe;
  probe.data = m->data;
  probe.size = m->size;
  if (f->open_handle(h, &probe) == MPG123_OK) {
    for (int status = f->next_frame(h); status == MPG123_OK || status == MPG123_NEW_FORMAT;
         status = f->next_frame(h)) {
      unsigned long header = 0;
      if (f->frame_data(h, &header, nullptr, nullptr) != MPG123_OK) continue;
      const uint32_t lowered = layer2_bound_within_limit(uint32_t(header));
      const off_t at = f->frame_position(h);
      if (!lowered || at < 0 || at > m->size - 4 ||
          (uint32_t(m->data[at]) << 24 | uint32_t(m->data[at + 1]) << 16 | uint32_t(m->data[at + 2]) << 8 |
           m->data[at + 3]) != header)
        continue;
      if (!m->amended) {
        m->amended.reset(new (std::nothrow) uint8_t[size_t(m->size)]);
        if (!m->amended) break;
        std::memcpy(m->amended.get(), m->data, size_t(m->size));
        m->data = m->amended.get();
      }
      m->amended[size_t(at) + 3] = uint8_t(lowered);
    }
  }
  f->destroy(h);
}

void close_sound(memory_sound* m) {
  if (m->mpeg) mpg123()->destroy(m->mpeg);
  if (m->file) sndfile()->close(m->file);
  delete m;
}

// Opens MPEG audio quietly, as 32-bit float samples at the stream's first
// rate and channel count (later frames are mixed to that channel count; a
// frame at another rate ends the sound); the reason on failure.
const char* open_mpeg(memory_sound* m, int& channels, long& rate) {
  const platform::audio::mpg123_functions* f = mpg123();
  if (!f) return "no MPEG decoder";
  lower_layer2_bounds(m);
  int error = MPG123_OK;
  m->mpeg = new_mpeg_handle(error);
  if (!m->mpeg) return f->plain_strerror(error);
  int encoding = 0;
  if ((error = f->open_handle(m->mpeg, m)) != MPG123_OK ||
      (error = f->getformat(m->mpeg, &rate, &channels, &encoding)) != MPG123_OK)
    return f->plain_strerror(error);
  if (channels < 1 || channels > 2 || rate < 1 || rate > max_sample_rate) return "bad MPEG format";
  if ((error = f->format_none(m->mpeg)) != MPG123_OK) return f->plain_strerror(error);
  for (const long each : mpeg_rates)
    if ((error = f->format(m->mpeg, each, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_FLOAT_32)) !=
        MPG123_OK)
      return f->plain_strerror(error);
  // The exact length takes a pass over the frames; the bytes are in memory.
  if (f->scan(m->mpeg) == MPG123_OK) {
    const off_t frames = f->length(m->mpeg);
    if (frames > 0) m->frames = sf_count_t(frames);
  }
  m->channels = channels;
  m->rate = rate;
  return nullptr;
}

}  // namespace

ma_decoder_config ma_decoder_config_init_default() { return ma_decoder_config(); }

ma_result ma_decoder_init_memory(const void* data, size_t size, const ma_decoder_config*, ma_decoder* decoder) {
  if (!decoder) return MA_INVALID_ARGS;
  *decoder = ma_decoder();
  if (!data || !size) return MA_ERROR;
  if (!sndfile()) return MA_NO_BACKEND;
  auto* m = new (std::nothrow) memory_sound();
  if (!m) return MA_OUT_OF_MEMORY;
  m->data = static_cast<const uint8_t*>(data);
  m->size = sf_count_t(size);
  int channels = 0;
  long rate = 0;
  if (is_mpeg_audio(m->data, size)) {
    if (const char* reason = open_mpeg(m, channels, rate)) {
      report_undecodable(reason);
      close_sound(m);
      return MA_ERROR;
    }
  } else {
    SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
    SF_INFO info{};
    m->file = sndfile()->open_virtual(&io, SFM_READ, &info, m);
    if (!m->file) {
      report_undecodable(sndfile()->strerror(nullptr));
      close_sound(m);
      return MA_ERROR;
    }
    channels = info.channels;
    rate = info.samplerate;
    m->frames = info.frames;
  }
  if (channels < 1 || channels > max_channels || rate < 1 || rate > max_sample_rate) {
    report_undecodable("unsupported channels or rate");
    close_sound(m);
    return MA_ERROR;
  }
  decoder->outputFormat = ma_format_f32;
  decoder->outputChannels = ma_uint32(channels);
  decoder->outputSampleRate = ma_uint32(rate);
  decoder->internal = m;
  return MA_SUCCESS;
}

ma_result ma_decoder_uninit(ma_decoder* decoder) {
  if (!decoder || !decoder->internal) return MA_INVALID_ARGS;
  close_sound(static_cast<memory_sound*>(decoder->internal));
  decoder->internal = nullptr;
  return MA_SUCCESS;
}

ma_result ma_decoder_read_pcm_frames(ma_decoder* decoder, void* frames_out, ma_uint64 frame_count,
                                     ma_uint64* frames_read) {
  if (frames_read) *frames_read = 0;
  if (!decoder || !decoder->internal || !frames_out) return MA_INVALID_ARGS;
  auto* m = static_cast<memory_sound*>(decoder->internal);
  if (m->mpeg) {
    const size_t frame_bytes = sizeof(float) * size_t(m->channels);
    auto* out = static_cast<uint8_t*>(frames_out);
    size_t filled = 0;
    const size_t room = size_t(frame_count) * frame_bytes;
    // A format change at the same rate reads nothing and goes on; another
    // rate, an error or the end stops.
    for (int turns = 0; filled < room && turns < 64; ++turns) {
      size_t done = 0;
      const int status = mpg123()->read(m->mpeg, out + filled, room - filled, &done);
      filled += done;
      if (status == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123()->getformat(m->mpeg, &rate, &channels, &encoding) != MPG123_OK || rate != m->rate) break;
      } else if (status != MPG123_OK) {
        break;
      }
    }
    if (filled < frame_bytes) return MA_AT_END;
    if (frames_read) *frames_read = ma_uint64(filled / frame_bytes);
    return MA_SUCCESS;
  }
  const sf_count_t got = sndfile()->readf_float(m->file, static_cast<float*>(frames_out), sf_count_t(frame_count));
  if (got <= 0) return MA_AT_END;
  if (frames_read) *frames_read = ma_uint64(got);
  return MA_SUCCESS;
}

ma_result ma_decoder_get_length_in_pcm_frames(ma_decoder* decoder, ma_uint64* length) {
  if (!length) return MA_INVALID_ARGS;
  *length = 0;
  if (!decoder || !decoder->internal) return MA_INVALID_ARGS;
  const sf_count_t frames = static_cast<memory_sound*>(decoder->internal)->frames;
  *length = frames > 0 ? ma_uint64(frames) : 0;
  return MA_SUCCESS;
}
