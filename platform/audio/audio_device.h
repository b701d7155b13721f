#pragma once
// The part of the miniaudio interface the script Audio class uses, over our
// own pieces: a decoder of sound files held in memory (libsndfile: WAV,
// FLAC, Ogg, MP3), and a playback device whose data callback runs on a
// thread of its own, with a master volume applied in software and a stop
// callback.
//
// Devices: VORLIX_AUDIO=null selects the null device (a thread that takes
// frames at the sample rate and drops them: tests and machines without
// sound); VORLIX_AUDIO=alsa only ALSA's "default" output; unset, ALSA is
// tried first and the null device serves when it has no output.

#include <cstddef>
#include <cstdint>

using ma_uint32 = uint32_t;
using ma_uint64 = uint64_t;

enum ma_result : int {
  MA_SUCCESS = 0,
  MA_ERROR = -1,
  MA_INVALID_ARGS = -2,
  MA_INVALID_OPERATION = -3,
  MA_OUT_OF_MEMORY = -4,
  MA_AT_END = -17,
  MA_NO_BACKEND = -203,
  MA_FAILED_TO_INIT_BACKEND = -300,
  MA_FAILED_TO_START_BACKEND_DEVICE = -302,
};

// Samples are always 32-bit floats, interleaved.
enum ma_format : int { ma_format_unknown = 0, ma_format_f32 = 5 };
enum ma_device_type : int { ma_device_type_playback = 1 };

struct ma_decoder_config {
  ma_format format = ma_format_unknown;  // unknown: the decoder's own (f32)
  ma_uint32 channels = 0;                // 0: the file's
  ma_uint32 sampleRate = 0;              // 0: the file's
};
ma_decoder_config ma_decoder_config_init_default();

struct ma_decoder {
  ma_format outputFormat = ma_format_unknown;
  ma_uint32 outputChannels = 0;
  ma_uint32 outputSampleRate = 0;
  void* internal = nullptr;  // the open sound file and its bytes
};

// Opens the sound in `data` (borrowed: it must outlive the decoder).
// MA_ERROR for bytes no decoder reads; the decoder is then left empty.
ma_result ma_decoder_init_memory(const void* data, size_t size, const ma_decoder_config* config, ma_decoder* decoder);
ma_result ma_decoder_uninit(ma_decoder* decoder);
// Reads up to `frame_count` frames; MA_AT_END when none was left.
ma_result ma_decoder_read_pcm_frames(ma_decoder* decoder, void* frames_out, ma_uint64 frame_count,
                                     ma_uint64* frames_read);
ma_result ma_decoder_get_length_in_pcm_frames(ma_decoder* decoder, ma_uint64* length);

struct ma_device;
// Runs on the device thread: fill `output` (zeroed) with `frame_count`
// frames. It must not stop or release the device.
using ma_device_data_proc = void (*)(ma_device* device, void* output, const void* input, ma_uint32 frame_count);
// Runs on the device thread once the device has stopped.
using ma_stop_proc = void (*)(ma_device* device);

struct ma_device_config {
  ma_device_type deviceType = ma_device_type_playback;
  ma_uint32 sampleRate = 0;
  struct {
    ma_format format = ma_format_f32;
    ma_uint32 channels = 0;
  } playback;
  ma_device_data_proc dataCallback = nullptr;
  ma_stop_proc stopCallback = nullptr;
  void* pUserData = nullptr;
};
ma_device_config ma_device_config_init(ma_device_type type);

struct ma_context;  // unused: devices take none

struct ma_device {
  void* pUserData = nullptr;
  void* internal = nullptr;  // backend, thread and volume
};

// MA_INVALID_ARGS for a configuration without rate, channels or callback;
// MA_FAILED_TO_INIT_BACKEND when no output opens.
ma_result ma_device_init(ma_context* context, const ma_device_config* config, ma_device* device);
// Stops (when started) and closes. Not from the device thread.
void ma_device_uninit(ma_device* device);
ma_result ma_device_start(ma_device* device);
// Ends the device thread and waits for it; the stop callback has run when
// this returns. From the device thread itself it only asks the thread to end.
ma_result ma_device_stop(ma_device* device);
bool ma_device_is_started(const ma_device* device);
// Volumes are factors from 0 up; a negative one is refused.
ma_result ma_device_set_master_volume(ma_device* device, float volume);
ma_result ma_device_get_master_volume(ma_device* device, float* volume);

// The name of the output a device plays to ("null" or "alsa"); empty
// before ma_device_init.
const char* ma_device_backend_name(const ma_device* device);
