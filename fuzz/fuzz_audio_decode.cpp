// Fuzz target: any bytes as a sound for the Audio class's decoder, read to
// the end in device-sized blocks. A sound that cannot be played gets one
// diagnostic (silenced here); the libraries print nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/audio/audio_device.h"
#include "tool/format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  (void)tool::set_debug_output({});
  ma_decoder decoder;
  if (ma_decoder_init_memory(data, size, nullptr, &decoder) != MA_SUCCESS) return 0;
  ma_uint64 length = 0;
  (void)ma_decoder_get_length_in_pcm_frames(&decoder, &length);
  std::vector<float> block(size_t(480) * decoder.outputChannels);
  ma_uint64 read = 0;
  // A bounded number of blocks: some headers promise hours of frames.
  for (int i = 0; i < 2000 && ma_decoder_read_pcm_frames(&decoder, block.data(), 480, &read) == MA_SUCCESS; ++i) {
  }
  (void)ma_decoder_uninit(&decoder);
  return 0;
}
