// vorlix-dev video: plays a clip in a "video" element of the headless view
// and prints its playback events and each frame's size and checksum; with
// --png it writes the last frame as the behavior shows it.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "html/behavior/media/ds_video.h"
#include "tests/html/behavior/media/video_page.h"
#include "tools/vorlix-dev/command.h"
#include "tools/vorlix-dev/gfx_demo_scene.h"

namespace {

// FNV-1a over the frame's pixel bytes.
uint32_t checksum(const gool::bitmap& b) {
  uint32_t h = 2166136261u;
  const tool::slice<uint8_t> bytes = b.pixel_bytes();
  for (int32_t i = 0; i < bytes.size(); ++i) h = (h ^ bytes[i]) * 16777619u;
  return h;
}

const char* event_name(const std::string& entry) {
  if (entry.rfind("209 ", 0) == 0) return "ready";
  if (entry.rfind("210 ", 0) == 0) return "start";
  if (entry.rfind("211 ", 0) == 0) return "stop";
  return nullptr;
}

}  // namespace

VORLIX_DEV_COMMAND(video, "video FILE [--png OUT.png]: play a clip in a video element; events and frame checksums") {
  if (argc < 1 || (argc != 1 && !(argc == 3 && std::strcmp(argv[1], "--png") == 0))) {
    std::fprintf(stderr, "usage: vorlix-dev video FILE [--png OUT.png]\n");
    return 2;
  }
  video_test::video_page page("<html><body><video id=v></video></body></html>");
  auto* player = widget_test::behavior_of<html::behavior::ds_video_ctl>(page.find("#v"));
  if (!player || !player->load(tool::string(vorlix_dev::file_url(argv[0]).c_str())) || !player->play()) {
    std::fprintf(stderr, "video: cannot play %s\n", argv[0]);
    return 1;
  }
  size_t seen_events = 0;
  int32_t last_generation = -1;
  int32_t frames = 0;
  bool stopped = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!stopped && std::chrono::steady_clock::now() < end) {
    page.host->clock_ms += 16;
    page.host->run_animations(uint32_t(page.host->clock_ms));
    page.update();
    // "stop" after the frames shown so far, so the order does not depend
    // on when the last frame is seen.
    std::string stop_reason;
    for (; seen_events < page.host->delivered.size(); ++seen_events) {
      const std::string& e = page.host->delivered[seen_events];
      const char* name = event_name(e);
      if (name && std::strcmp(name, "stop") == 0) stop_reason = e.substr(e.find('r') + 1);
      else if (name) std::printf("%s reason %s\n", name, e.substr(e.find('r') + 1).c_str());
    }
    if (tool::handle<gool::bitmap> f = player->frame(); f && f->generation() != last_generation) {
      last_generation = f->generation();
      std::printf("frame %d: %d x %d %08x\n", ++frames, f->width(), f->height(), checksum(*f));
    }
    if (!stop_reason.empty()) {
      std::printf("stop reason %s\n", stop_reason.c_str());
      stopped = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  std::printf("%d frames, duration %.2f s\n", frames, player->duration());
  if (argc == 3) {
    tool::handle<gool::bitmap> f = player->frame();
    if (!f || !vorlix_dev::write_png(*f, argv[2])) {
      std::fprintf(stderr, "cannot write %s\n", argv[2]);
      return 1;
    }
    std::printf("%s: %d x %d\n", argv[2], f->width(), f->height());
  }
  return stopped ? 0 : 1;
}
