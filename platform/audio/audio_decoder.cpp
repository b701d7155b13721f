#include <cstring>
#include <new>

#include "platform/audio/audio_device.h"
#include "platform/audio/audio_libraries.h"

using platform::audio::sndfile;

namespace {

// Sounds beyond these are refused rather than played.
constexpr int max_channels = 32;
constexpr int max_sample_rate = 768000;

// The bytes a sound file reads through libsndfile's virtual I/O.
struct memory_sound {
  const uint8_t* data = nullptr;
  sf_count_t size = 0;
  sf_count_t position = 0;
  SNDFILE* file = nullptr;
  sf_count_t frames = 0;  // as the file's header or scan gives it
};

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
  SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
  SF_INFO info{};
  m->file = sndfile()->open_virtual(&io, SFM_READ, &info, m);
  if (!m->file || info.channels < 1 || info.channels > max_channels || info.samplerate < 1 ||
      info.samplerate > max_sample_rate) {
    if (m->file) sndfile()->close(m->file);
    delete m;
    return MA_ERROR;
  }
  m->frames = info.frames;
  decoder->outputFormat = ma_format_f32;
  decoder->outputChannels = ma_uint32(info.channels);
  decoder->outputSampleRate = ma_uint32(info.samplerate);
  decoder->internal = m;
  return MA_SUCCESS;
}

ma_result ma_decoder_uninit(ma_decoder* decoder) {
  if (!decoder || !decoder->internal) return MA_INVALID_ARGS;
  auto* m = static_cast<memory_sound*>(decoder->internal);
  sndfile()->close(m->file);
  delete m;
  decoder->internal = nullptr;
  return MA_SUCCESS;
}

ma_result ma_decoder_read_pcm_frames(ma_decoder* decoder, void* frames_out, ma_uint64 frame_count,
                                     ma_uint64* frames_read) {
  if (frames_read) *frames_read = 0;
  if (!decoder || !decoder->internal || !frames_out) return MA_INVALID_ARGS;
  auto* m = static_cast<memory_sound*>(decoder->internal);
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
