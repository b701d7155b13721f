// Path data of the Adwaita symbolic icons parsed and built into flattened
// paths, beside a bare strtod pass over the same numbers; shell-icon cache
// hits; stock glyph lookups; a document's image-record hits; SVG image
// cache hits.
#include <benchmark/benchmark.h>

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/adwaita_icons.h"
#include "gool/bitmap.h"
#include "gool/file_icon_list.h"
#include "gool/flattened_path.h"
#include "gool/path_data_parser.h"
#include "gool/stock_image.h"
#include "gool/application.h"
#include "gool/image.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"
#include "html/view/init_engine.h"
#include "html/layout/svg_image.h"
#include "html/view/test_view.h"
#include "tests/gool/recording_application.h"
#include "tool/string.h"

namespace {

// Every d="..." of the symbolic icons (adwaita-icon-theme).
const std::vector<std::string>& icon_paths() {
  // The lambda runs once, on the first call, and later calls return the same list. The benchmarks
  // call this before their loops, so reading the files is not timed.
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> out;
    for (const std::string& svg : bench_icons::symbolic_icon_files()) {
      // The leading space in the pattern keeps attributes such as id="..." from matching. The
      // pattern is four characters long, so for a match at 10 with its closing quote at 18 the
      // text starts at 14 and is 18 - 10 - 4 = 4 characters long.
      for (size_t at = svg.find(" d=\""); at != std::string::npos; at = svg.find(" d=\"", at + 1)) {
        size_t end = svg.find('"', at + 4);
        // Without a closing quote there is no complete value, so the scan of this file ends and
        // the next file is taken.
        if (end == std::string::npos) break;
        out.push_back(svg.substr(at + 4, end - at - 4));
      }
    }
    return out;
  }();
  return paths;
}

// Counts the path text handled in one iteration; both path benchmarks use it, so their rates have
// the same base.
int64_t total_bytes() {
  int64_t n = 0;
  for (const auto& p : icon_paths()) n += int64_t(p.size());
  return n;
}

void path_data_parse_and_build(benchmark::State& state) {
  const auto& paths = icon_paths();
  if (paths.empty()) {
    state.SkipWithError("no Adwaita symbolic icons");
    return;
  }
  tool::handle<gool::flattened_path> p(new gool::flattened_path());
  for (auto _ : state) {
    for (const auto& d : paths) {
      // One path object serves all texts. Resetting it means each text is built from an empty path
      // and figures do not pile up, while the parser is new for every text.
      p->reset();
      gool::path_data_parser parser(p.ptr(), gool::sizef(16, 16), gool::pointf());
      benchmark::DoNotOptimize(parser.parse(tool::chars(d.data(), int32_t(d.size()))));
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes());
}
BENCHMARK(path_data_parse_and_build);

// The floor: strtod over every number of the same texts, nothing built.
void path_data_strtod_only(benchmark::State& state) {
  const auto& paths = icon_paths();
  for (auto _ : state) {
    double sum = 0;
    for (const auto& d : paths) {
      const char* s = d.c_str();
      while (*s) {
        char* end;
        double v = std::strtod(s, &end);
        // When no number starts at s, strtod leaves end equal to s, and stepping one character
        // passes a command letter or comma. For "M10-5,3" the M is skipped, 10 and -5 are read,
        // the comma is skipped and 3 is read, for a sum of 8. Without the step the loop would
        // never end.
        if (end == s) ++s;
        else {
          sum += v;
          s = end;
        }
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * total_bytes());
}
BENCHMARK(path_data_strtod_only);

void shell_icon_hit(benchmark::State& state) {
  gool::icon::file_icon_list* list = gool::icon::file_icon_list::shared(1);
  tool::ustring key(u".txt");
  // This first request also does the loading, so the loop below measures repeated requests for an
  // icon already obtained.
  if (!list->get(key, false)) {
    state.SkipWithError("no icon theme");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(list->get(key, false));
}
BENCHMARK(shell_icon_hit);

void stock_glyph_by_name(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(gool::stock_image::by_name("chevron-right-hollow"));
}
BENCHMARK(stock_glyph_by_name);

// A hit in a document's image table of 200 records: resolving the URL
// against the document URL, then the lookup.
void get_image_rec_hit(benchmark::State& state) {
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"http://site/dir/page.htm"));
  // Holding a reference to every record keeps all 200 in use for the whole run.
  std::vector<html::image_ref> held;
  for (int i = 0; i < 200; ++i) {
    std::u16string url = u"img/picture-" + std::u16string(1, char16_t(u'a' + i % 26)) + u"-" +
                         std::u16string(1, char16_t(u'0' + i / 26)) + u".png";
    held.push_back(doc->get_image_rec(tool::wchars(url.data(), int32_t(url.size()))));
  }
  // Matches the record made at i = 94, since 94 % 26 = 16 gives 'q' and 94 / 26 = 3. The URL is
  // relative, as it was when the records were made.
  const char16_t key[] = u"img/picture-q-3.png";
  for (auto _ : state) benchmark::DoNotOptimize(doc->get_image_rec(tool::wchars(key)));
}
BENCHMARK(get_image_rec_hit);

class no_includes : public html::markup_host {
 public:
  // Refuses every include and leaves the output array untouched. The page parsed with this host
  // has none, so parsing does not depend on it.
  bool load_include(tool::chars, tool::array<uint8_t>&) override { return false; }
};

// A hit in an SVG image's rendering cache for the element being painted:
// its style key, then the search from the newest of eight renderings.
void svg_cache_hit(benchmark::State& state) {
  html::init_engine();
  tool::handle<gool_test::recording_application> app(new gool_test::recording_application());
  // The application is process-wide state, and the one installed here lives only as long as this
  // function. The previous one is kept so that it can be put back at the end.
  gool::application* previous = gool::process_application();
  gool::set_process_application(app.ptr());
  tool::handle<html::test_view> view = html::test_view::create();
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"page.htm"));
  doc->attach_view(view.ptr());
  view->root = doc;
  const std::string page = "<div id=icon style='fill: teal'></div>";
  html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(page.data()), int32_t(page.size())),
                   tool::string("page.htm"));
  html::parse_result parsed;
  no_includes host;
  html::parse_html_into(parsed, in, doc.ptr(), nullptr, nullptr, view.ptr(), &host);
  const std::string svg = "<svg width=16 height=16><path d='M0 0h16v16z'/></svg>";
  tool::handle<gool::image> img =
      gool::image::decode(tool::slice<uint8_t>(reinterpret_cast<const uint8_t*>(svg.data()), int32_t(svg.size())),
                          tool::string("icon.svg"), doc.ptr());
  html::element* icon = doc->get_element_by_id(tool::wchars(u"icon"));
  if (!img || !icon) {
    // A failure does not return early, so the cleanup below still runs and the process-wide state
    // is restored.
    state.SkipWithError("the SVG image did not load");
  } else {
    // The painting element is shared state too, and it has to be set before images are requested
    // because their cache key depends on its style.
    html::element::set_painting_element(icon);
    // Fills the cache with eight renderings, sides 9 to 16. The loop then asks for 12, which is
    // the fifth from the newest (16, 15, 14, 13, 12), so a hit has to pass four other entries.
    for (int side = 9; side <= 16; ++side) (void)img->image_at_size(nullptr, side, side);
    for (auto _ : state) benchmark::DoNotOptimize(img->image_at_size(nullptr, 12, 12));
  }
  // Cleared before the document is unloaded, so that no pointer to its element stays behind. The
  // image, which was decoded with this document, is released before the unload as well.
  html::element::set_painting_element(nullptr);
  img = nullptr;
  doc->unload(view.ptr());
  gool::set_process_application(previous);
}
BENCHMARK(svg_cache_hit);

}  // namespace
