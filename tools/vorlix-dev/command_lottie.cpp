// vorlix-dev lottie: loads a Lottie animation into a "lottie" element of the
// headless view and writes one frame, as the behavior renders it, to a PNG.
#include <cstdio>
#include <cstring>
#include <string>

#include "html/behavior/media/lottie.h"
#include "tests/html/behavior/widget_page.h"
#include "tools/vorlix-dev/command.h"

namespace {

// The text as an attribute value between double quotes.
std::string quoted(const std::string& text) {
  // The result carries its own double quotes, so the markup must not add any. Each source
  // character is replaced once and the result is never scanned again, so the & of an inserted
  // entity stays as it is: a"b&c becomes "a&quot;b&amp;c".
  std::string out = "\"";
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else if (c == '<') out += "&lt;";
    else out += c;
  }
  return out + "\"";
}

}  // namespace

VORLIX_DEV_COMMAND(lottie, "lottie FILE.json FRAME OUT.png [--size WxH --fit cover|contain]: render one frame of a "
                           "Lottie animation through the lottie behavior") {
  const char* usage = "usage: vorlix-dev lottie FILE.json FRAME OUT.png [--size WxH --fit cover|contain]\n";
  // A width of 0 stands for no --size, since a size given must be 1 to 16384 on both sides.
  int32_t frame = 0, width = 0, height = 0;
  const char* fit = nullptr;
  if (argc < 3 || !vorlix_dev::read_int(argv[1], 0, 0x7FFFFFFF, frame)) {
    std::fprintf(stderr, "%s", usage);
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
    // An option that comes last, without its value, fails this test and ends in the usage message.
    if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      std::string size = argv[++i];
      const size_t x = size.find('x');
      if (x == std::string::npos || !vorlix_dev::read_int(size.substr(0, x).c_str(), 1, 16384, width) ||
          !vorlix_dev::read_int(size.substr(x + 1).c_str(), 1, 16384, height)) {
        std::fprintf(stderr, "%s", usage);
        return 2;
      }
    } else if (std::strcmp(argv[i], "--fit") == 0 && i + 1 < argc &&
               (std::strcmp(argv[i + 1], "cover") == 0 || std::strcmp(argv[i + 1], "contain") == 0)) {
      fit = argv[++i];
    } else {
      std::fprintf(stderr, "%s", usage);
      return 2;
    }
  }
  std::string style = "display:block;";
  if (width) style += "width:" + std::to_string(width) + "px;height:" + std::to_string(height) + "px;";
  if (fit) style += std::string("foreground-size:") + fit + ";";
  widget_test::widget_page page("<html><body style='margin:0'><lottie id=shown src=" +
                                quoted(vorlix_dev::file_url(argv[0])) + " style='" + style + "'></lottie></body></html>");
  html::element* el = page.find("#shown");
  // The cast is unchecked: it relies on the behavior found under this name being a lottie_ctl.
  auto* l = el ? static_cast<html::behavior::lottie_ctl*>(el->find_behavior(tool::chars("lottie"))) : nullptr;
  if (!l || !l->has_animation()) {
    std::fprintf(stderr, "%s: not a Lottie animation\n", argv[0]);
    return 1;
  }
  // The behavior gets its size before the frame is asked for, as the frame is rendered at
  // render_width by render_height.
  l->on_size(page.view.ptr(), el);
  (void)l->render_frame_now(uint32_t(frame));
  // The result of the render call is ignored; whether there is a picture is judged by displayed
  // alone.
  if (!l->displayed) {
    std::fprintf(stderr, "%s: the frame has no pixels (%d x %d)\n", argv[0], l->render_width, l->render_height);
    return 1;
  }
  tool::array<uint8_t> png;
  if (gool::image::encode(l->displayed.ptr(), png, gool::image_type::png, 0) <= 0) {
    std::fprintf(stderr, "lottie: cannot encode the frame as PNG\n");
    return 1;
  }
  // The file is opened only after encoding has succeeded, so a failed render leaves an existing
  // OUT.png untouched.
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  vorlix_dev::write_bytes(out, png.begin(), size_t(png.length()));
  std::fclose(out);
  std::printf("frame %u of %u, %d x %d, %d ms a frame\n", l->current_frame, l->frame_count, l->displayed->width(),
              l->displayed->height(), l->frame_duration);
  return 0;
}
