// vorlix-dev term: runs a command on a pseudo-terminal (the argv after "--",
// started with posix_spawn, no shell), feeds its output to a "terminal"
// element of the headless view and prints the rows with their marks; with
// --png it also draws the element through the 2-D back-end.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "d2d/application.h"
#include "d2d/offscreen_graphics.h"
#include "html/behavior/terminal/terminal.h"
#include "html/dom/mark_set.h"
#include "html/dom/node.h"
#include "tests/html/behavior/media/video_page.h"
#include "tools/vorlix-dev/command.h"
#include "tools/vorlix-dev/d2d_text.h"
#include "tools/vorlix-dev/gfx_demo_scene.h"

extern char** environ;

namespace {

// The command's output on a terminal of rows x columns; false when it
// cannot start. Reading ends when the child closes the terminal or after
// 20 seconds.
bool run_on_pty(char** argv, int32_t rows, int32_t columns, std::string& out) {
  int master = -1, slave = -1;
  winsize size{};
  // The size is given when the terminal is opened, so the command sees it from its first query and
  // can wrap its lines to it. The limit of 3000 on --size keeps both values within 16 bits.
  size.ws_row = uint16_t(rows);
  size.ws_col = uint16_t(columns);
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Input, output and error of the child all go to the slave end, so error messages land in the
  // captured text as well. The child has no use for the master end, which is closed there.
  for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_adddup2(&actions, slave, fd);
  posix_spawn_file_actions_addclose(&actions, master);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child leads a session of its own and so is detached from the terminal this tool was
  // started on.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t child = 0;
  // Looks the program up on PATH. The result is 0 or an error number, not -1 with errno.
  const int started = posix_spawnp(&child, argv[0], &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent has to give up its copy of the slave. While it stayed open here, the master would
  // never report that the other side has closed, and the loop would miss that ending.
  close(slave);
  if (started != 0) {
    close(master);
    return false;
  }
  // A steady clock, so that a change of the system time neither shortens nor stretches the limit.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buffer[4096];
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) {
      // Reached after 100 ms without output, or when poll fails. It covers a command that has
      // exited while a process it started still holds the terminal open, in which case read would
      // never report the end. Setting child to 0 records that it has been reaped, so it is not
      // signalled or waited for again below.
      if (waitpid(child, nullptr, WNOHANG) == child) child = 0;
      if (!child) break;
      continue;
    }
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO: the child closed the terminal
    out.append(buffer, size_t(n));
  }
  close(master);
  // Still set when the time ran out or when the child closed the terminal before it was reaped. It
  // is told to stop and then waited for, so no zombie is left. The exit status is dropped: a
  // command that fails still counts as run, and its output is shown.
  if (child) {
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
  }
  return true;
}

// The headless view, drawing text with the 2-D back-end.
class term_view final : public video_test::host_view {
 public:
  static tool::handle<term_view> make() { return tool::handle<term_view>(new term_view()); }
  // Not owned. The command's handle is declared before the view and so outlives it. Without --png
  // no application is created and this stays null.
  d2d::application* text_app = nullptr;
  void shape_text(gool::graphics* g, html::tflow::text_flow& flow, int32_t run, gool::pointf at, gool::argb color,
                  const html::style* s) override {
    vorlix_dev::draw_text_run(text_app, *this, g, flow, run, at, color, s);
  }

 private:
  term_view() = default;
};

// A style for every attribute mark.
const char* const terminal_sheet =
    "html, body { margin:0; background:#1e1e1e } "
    "#t { font: 14px 'DejaVu Sans Mono', monospace; color:#d0d0d0; white-space:pre; padding:4px; width:max-content } "
    "#t > text { display:block } "
    "#t > text::mark(bold) { font-weight:bold } #t > text::mark(underline) { text-decoration:underline } "
    "#t > text::mark(dim) { opacity:0.6 } #t > text::mark(strikethrough) { text-decoration:line-through } "
    "#t > text::mark(black) { color:#000 } #t > text::mark(red) { color:#e05050 } #t > text::mark(green) { color:#50c050 } "
    "#t > text::mark(yellow) { color:#e0c040 } #t > text::mark(blue) { color:#5080f0 } #t > text::mark(magenta) { color:#d050d0 } "
    "#t > text::mark(cyan) { color:#40c0d0 } #t > text::mark(white) { color:#fff } "
    "#t > text::mark(background-black) { background:#000 } #t > text::mark(background-red) { background:#a02020 } "
    "#t > text::mark(background-green) { background:#207020 } #t > text::mark(background-yellow) { background:#807010 } "
    "#t > text::mark(background-blue) { background:#203080 } #t > text::mark(background-magenta) { background:#702070 } "
    "#t > text::mark(background-cyan) { background:#106070 } #t > text::mark(background-white) { background:#d0d0d0 } ";

// Sets the order in which names are printed. blink, invisible and inverse have no rule in
// terminal_sheet, so they appear in the printed runs but get no styling from it.
const char* const mark_names[] = {"blink", "bold", "dim", "invisible", "underline", "strikethrough", "inverse",
                                  "black", "red", "green", "yellow", "blue", "magenta", "cyan", "white",
                                  "background-black", "background-red", "background-green", "background-yellow",
                                  "background-blue", "background-magenta", "background-cyan", "background-white"};

// Names are joined by spaces, as in "bold red". A set with none of the listed marks gives an empty
// string, which the caller takes as nothing to print.
std::string names_of(html::mark_set set) {
  std::string out;
  for (const char* name : mark_names)
    if (set.contains(tool::chars::from_cstr(name))) out += (out.empty() ? "" : " ") + std::string(name);
  return out;
}

}  // namespace

VORLIX_DEV_COMMAND(term, "term [--size RxC] [--png OUT.png] -- CMD ARGS: a command's output in a headless terminal") {
  const char* usage = "usage: vorlix-dev term [--size RxC] [--png OUT.png] -- CMD ARGS\n";
  int32_t rows = 24, columns = 80;
  const char* png = nullptr;
  int i = 0;
  // Stops at the first "--", so whatever follows, even another "--" or a "--png", belongs to the
  // command. Before it, an unknown word or an option without its value ends in the usage message.
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      const std::string size = argv[++i];
      // Rows come first: "24x80" is 24 rows of 80 columns. Each must lie in 2 to 3000.
      const size_t x = size.find('x');
      if (x == std::string::npos || !vorlix_dev::read_int(size.substr(0, x).c_str(), 2, 3000, rows) ||
          !vorlix_dev::read_int(size.substr(x + 1).c_str(), 2, 3000, columns)) {
        std::fprintf(stderr, "%s", usage);
        return 2;
      }
    } else if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc) {
      png = argv[++i];
    } else {
      std::fprintf(stderr, "%s", usage);
      return 2;
    }
  }
  // i is at "--", or at argc if there was none. Both a missing "--" and one with nothing after it
  // are refused, so command[0] below always exists.
  if (i + 1 >= argc) {
    std::fprintf(stderr, "%s", usage);
    return 2;
  }
  // Holds pointers into argv, not copies, and ends with the null that posix_spawnp needs to find
  // the end of the list.
  std::vector<char*> command(argv + i + 1, argv + argc);
  command.push_back(nullptr);
  std::string output;
  // The command runs to its end, or to the time limit, before the view is made; its whole output
  // is then written to the terminal element in one go.
  if (!run_on_pty(command.data(), rows, columns, output)) {
    std::fprintf(stderr, "term: cannot run %s\n", command[0]);
    return 1;
  }
  // Real fonts for the picture: the 2-D back-end as the process application.
  tool::handle<d2d::application> app;
  if (png && !d2d::application::current_app()) {
    app = d2d::application::create();
    if (app && !gool::process_application()) gool::set_process_application(app.ptr());
  }
  tool::handle<term_view> view = term_view::make();
  view->text_app = app.ptr();
  // The element gets the same rows and columns as the pseudo-terminal. If they differed, wrapping
  // and cursor movements meant for one size would be replayed on another.
  video_test::video_page page(std::string("<html><head><style>") + terminal_sheet +
                                  "</style></head><body><div id=t style='behavior:terminal' rows=" +
                                  std::to_string(rows) + " columns=" + std::to_string(columns) + "></div></body></html>",
                              false, false, view);
  html::element* el = page.find("#t");
  auto* t = el ? widget_test::behavior_of<html::behavior::terminal_ctl>(el) : nullptr;
  if (!t || !t->screen()) {
    std::fprintf(stderr, "term: no terminal\n");
    return 1;
  }
  t->write(reinterpret_cast<const uint8_t*>(output.data()), output.size());
  page.update();
  std::printf("%zu bytes, cursor %u,%u\n", output.size(), t->screen()->cursor_row(), t->screen()->cursor_column());
  for (int32_t r = 0; r < el->children.length(); ++r) {
    auto* row = static_cast<html::element*>(el->children[r].ptr());
    // A row's characters are in its first child. A row that does not begin with a text node is
    // skipped, but r still advances, so the printed numbers remain the child indexes.
    auto* text = row->first_child() && row->first_child()->is_text() ? static_cast<html::text*>(row->first_child()) : nullptr;
    if (!text) continue;
    tool::ustring line;
    text->append_text(line);
    // Trailing spaces are cut from the shown line only. The mark offsets below refer to the full
    // text, so a run may reach past the last visible character.
    std::string shown = widget_test::narrow(line.chars());
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    std::printf("%3d|%s\n", r, shown.c_str());
    // Runs of marks: "  [from,to) names".
    int32_t start = 0;
    // k goes one past the last character so that the final run is closed too. With "ab" bold and
    // "cd" plain, k=2 differs and prints [0,2) bold; k=4 closes [2,4), which has no names and is
    // not printed. An empty text never enters the loop.
    for (int32_t k = 1; k <= text->data.length(); ++k) {
      if (k < text->data.length() && text->get_char_mark(k) == text->get_char_mark(start)) continue;
      const std::string names = names_of(text->get_char_mark(start));
      if (!names.empty()) std::printf("   [%d,%d) %s\n", start, k, names.c_str());
      start = k;
    }
  }
  if (png) {
    const gool::rect box = el->border_box(page.host.ptr(), html::element::space_view);
    // The picture reaches from the view's origin to the element's right and bottom edges, so the
    // space to its left and above is included. The minimum of 1 keeps the bitmap from having an
    // empty side.
    const int32_t width = std::max(1, box.right), height = std::max(1, box.bottom);
    tool::handle<gool::bitmap> out(new gool::bitmap(width, height, true));
    {
      tool::handle<d2d::bitmap_bits_graphics> g(new d2d::bitmap_bits_graphics(out.ptr(), gool::argb(30, 30, 30)));
      // A raw pointer is lent to the host for this one drawing, with the client size matched to
      // the bitmap. The page's own surface has to be put back before the block ends and g is
      // released, or the host would keep a dangling pointer.
      page.host->surface = g.ptr();
      page.host->client_width = width;
      page.host->client_height = height;
      page.host->invalidate_area(gool::rect());
      if (g->target()) page.host->render_document(nullptr, false);
      page.host->surface = page.surface.ptr();
    }
    if (!vorlix_dev::write_png(*out, png)) {
      std::fprintf(stderr, "cannot write %s\n", png);
      return 1;
    }
    std::printf("%s: %d x %d\n", png, width, height);
  }
  return 0;
}
