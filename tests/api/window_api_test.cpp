// The table's shape and its window, loading, option, archive and command slots.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/engine_api.h"
#include "api/window_callback.h"
#include "tests/api/api_fixture.h"
#include "d2d/application.h"
#include "gool/graphics.h"
#include "html/css/master_style.h"
#include "html/dom/document.h"
#include "html/dom/request.h"
#include "html/dom/element.h"
#include "html/view/host_services.h"
#include "html/view/view_table.h"
#include "mswin/window.h"
#include "platform/testing/test_driver.h"
#include "platform/user32.h"
#include "tool/engine_api.h"
#include "tool/engine_options.h"
#include "tool/url.h"
#include "tool/utf8.h"
#include "tools/kar-pack/kar_packer.h"
#include "tests/temp_folder.h"

namespace {

using api_test::engine;

// Packs the entries into archive bytes in memory. A failure is recorded with EXPECT, because
// gtest's ASSERT macros can only be used in functions returning void, so the caller goes on with
// whatever bytes came back.
std::vector<uint8_t> pack(std::vector<kar_pack::entry> entries) {
  kar_pack::result r = kar_pack::pack(std::move(entries));
  EXPECT_TRUE(r.ok) << r.error;
  return r.archive;
}

// Measures with strlen, so the terminator is left out and the text must not contain a zero byte.
std::vector<uint8_t> bytes_of(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

TEST(engine_api_table, has_its_version_null_slots_and_shared_slot) {
  const vorlix_engine_api* api = engine();
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->version, 9u);
  EXPECT_EQ(api->reserved_29, nullptr);
  EXPECT_EQ(api->reserved_30, nullptr);
  EXPECT_EQ(api->reserved_157, nullptr);
  EXPECT_EQ(api->reserved_160, nullptr);
  // Two slots share one function. They are compared as raw pointers, so the check does not depend
  // on how each slot's type is declared.
  EXPECT_EQ(reinterpret_cast<void*>(api->node_wrap), reinterpret_cast<void*>(api->element_wrap));
  EXPECT_EQ(api->unsupported_20(12345), 0);
  EXPECT_EQ(api->unsupported_23(1, 2), 0);
  EXPECT_EQ(api->unsupported_172(1, 2), 0);
  EXPECT_EQ(api->element_unsupported_3(1, 2, 3), VORLIX_OPERATION_FAILED);
  // Every caller, on any thread, gets the one table, and tool hands it on.
  const vorlix_engine_api* seen[4] = {};
  std::vector<std::thread> threads;
  // Each thread writes only its own array element, and the joins below come before the reads, so
  // the array needs no lock.
  for (auto& s : seen) threads.emplace_back([&s] { s = vorlix::get_engine_api(); });
  for (auto& t : threads) t.join();
  for (const vorlix_engine_api* s : seen) EXPECT_EQ(s, api);
  EXPECT_EQ(vorlix::registered_engine_api(), api);
}

TEST(engine_api_table, version_parts_and_atoms) {
  const vorlix_engine_api* api = engine();
  EXPECT_EQ(api->version_part(0), 1u);
  EXPECT_EQ(api->version_part(5), 0u);
  EXPECT_EQ(api->atom_from_name(nullptr), 0u);
  const uint64_t a = api->atom_from_name("Frame");
  EXPECT_NE(a, 0u);
  // Asking again for a known name must give the same atom, and 0 is kept for "no atom", as the
  // null name shows.
  EXPECT_EQ(api->atom_from_name("Frame"), a);
  EXPECT_NE(api->atom_from_name("Other"), a);
  std::string name;
  // The name is handed to a receiver as pointer and length, and the receiver copies it out.
  // Success is 1 here, the reverse of the value slots, where 0 means done.
  ASSERT_EQ(api->atom_name(
                a, [](const char* text, uint32_t length, void* param) { static_cast<std::string*>(param)->assign(text, length); },
                &name),
            1);
  EXPECT_EQ(name, "Frame");
  // Atom 0 has no name, so the slot answers 0 without needing the receiver, which is null here.
  EXPECT_EQ(api->atom_name(0, nullptr, nullptr), 0);
}

TEST(engine_api_options, process_options_and_range) {
  const vorlix_engine_api* api = engine();
  // These numbers are refused when no window is given; the answer 0 means "not set", 1 means
  // "set".
  for (uint32_t option : {0u, 20u, 4u, 5u, 7u}) EXPECT_EQ(api->set_option(nullptr, option, 1), 0) << option;
  // Window options need a window with a view.
  for (uint32_t option : {1u, 6u, 12u, 14u}) EXPECT_EQ(api->set_option(nullptr, option, 1), 0) << option;
  EXPECT_EQ(api->set_option(nullptr, 8, 15), 1);
  EXPECT_EQ(vorlix::script_feature_mask.load(), 15u);
  EXPECT_EQ(api->set_option(nullptr, 11, 1), 1);
  // Storing 1 in option 11 goes with a false flag, so the option's number and the flag must not be
  // assumed to have the same sense.
  EXPECT_FALSE(vorlix::uses_platform_themes.load());
  EXPECT_EQ(api->set_option(nullptr, 10, 1), 1);
  EXPECT_EQ(vorlix::engine_option_value(10), 1);
  const char script[] = "var ready = 1;";
  // The option value is an integer wide enough for a pointer; for option 13 it carries the address
  // of the script text.
  EXPECT_EQ(api->set_option(nullptr, 13, uintptr_t(script)), 1);
  EXPECT_EQ(vorlix::init_script(), tool::string(script));
  // These options belong to the whole process, so they are put back before other tests run.
  vorlix::reset_engine_options();
}

TEST(engine_api_loading, load_file_urls) {
  char directory[1024];
  ASSERT_NE(getcwd(directory, sizeof directory), nullptr);
  // The expected URL is built from the current folder, because a relative path is resolved against
  // it and the folder differs from run to run.
  const tool::ustring here = tool::from_utf8(tool::url::path_to_file_url(tool::chars::from_cstr(directory)).chars());
  struct row {
    const char16_t* given;
    tool::ustring expected;
  };
  const row rows[] = {
      {u"./main.htm", here + u"/main.htm"},
      {u"this://app/main.htm", tool::ustring(u"this://app/main.htm")},
      {u"res:page.htm", tool::ustring(u"res:page.htm")},
      {u"/srv/app/a.htm", tool::ustring(u"file:///srv/app/a.htm")},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(tool::to_utf8(tool::wchars::from_cstr(r.given)).c_str());
    EXPECT_EQ(api::url_for_load_file(tool::wchars::from_cstr(r.given)), r.expected);
  }
  // A drive path becomes a "file://" URL.
  EXPECT_TRUE(api::url_for_load_file(tool::wchars(u"C:\\dir\\a.htm")).chars().starts_with(tool::wchars(u"file:")));
}

TEST(engine_api_archives, open_read_and_close) {
  const vorlix_engine_api* api = engine();
  EXPECT_EQ(api->open_archive(nullptr, 0), nullptr);
  const uint8_t junk[] = "not an archive at all";
  EXPECT_EQ(api->open_archive(junk, sizeof junk), nullptr);
  const std::vector<uint8_t> empty = pack({});
  // Packing no entries succeeds, yet the result does not open: an archive without items is
  // answered with null, just like junk bytes.
  EXPECT_EQ(api->open_archive(empty.data(), uint32_t(empty.size())), nullptr);
  // The packed bytes stay in scope until after the close, so nothing here depends on whether the
  // archive copies them.
  const std::vector<uint8_t> packed = pack({{u"main.htm", bytes_of("<p>hi</p>")}, {u"img/a.png", bytes_of("png")}});
  vorlix_archive archive = api->open_archive(packed.data(), uint32_t(packed.size()));
  ASSERT_NE(archive, nullptr);
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  // The stored name is "main.htm"; asking for "MAIN.htm" finds it, so the lookup ignores case.
  ASSERT_EQ(api->get_archive_item(archive, u"MAIN.htm", &data, &size), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "<p>hi</p>");
  EXPECT_EQ(api->get_archive_item(archive, u"missing", &data, &size), 0);
  EXPECT_EQ(api->get_archive_item(archive, nullptr, &data, &size), 0);
  EXPECT_EQ(api->close_archive(archive), 1);
  EXPECT_EQ(api->close_archive(nullptr), 0);
}

TEST(engine_api_commands, without_a_view) {
  const vorlix_engine_api* api = engine();
  EXPECT_EQ(api->exec(3, 1, 2), 0);
  EXPECT_EQ(api->exec(77, 0, 0), 0);
  // A made-up handle with no view behind it. Window commands answer -2 for it and for null, which
  // is distinct from the -1 a real window gives for an unknown command number.
  vorlix_window stranger = reinterpret_cast<vorlix_window>(uintptr_t(0x7777));
  EXPECT_EQ(api->window_command(nullptr, 1, 1, 0), -2);
  EXPECT_EQ(api->window_command(stranger, 2, 0, 0), -2);
  EXPECT_EQ(api->load_file(stranger, u"a.htm"), 0);
  EXPECT_EQ(api->data_ready(stranger, u"a", reinterpret_cast<const uint8_t*>("x"), 1), 0);
  EXPECT_EQ(api->data_ready_async(nullptr, u"a.css", reinterpret_cast<const uint8_t*>("x"), 1, nullptr), 0);
  EXPECT_EQ(api->get_callback_param(stranger), nullptr);
  EXPECT_EQ(api->set_media_vars(nullptr, nullptr), 0);
  api->set_callback(stranger, nullptr, nullptr);  // ignored
}

// A host serving "this://app/" from an archive, as the installer does.
struct host_state {
  // Holds what the callback needs to serve files, and what it saw: codes logs each notification,
  // uris only the load requests.
  const vorlix_engine_api* api = nullptr;
  vorlix_archive archive = nullptr;
  std::vector<uint32_t> codes;
  std::vector<std::u16string> uris;
  vorlix_window destroyed_window = nullptr;
  uintptr_t posted = 0;
};

uint32_t host_callback(vorlix_notification* n, void* param) {
  auto* host = static_cast<host_state*>(param);
  host->codes.push_back(n->code);
  if (n->code == VORLIX_LOAD_DATA) {
    // The general record is the head of a longer one, and the code says which. The cast is valid
    // only after the code has been checked.
    auto* rec = reinterpret_cast<vorlix_load_data*>(n);
    host->uris.emplace_back(reinterpret_cast<const char16_t*>(rec->uri));
    const std::u16string uri(reinterpret_cast<const char16_t*>(rec->uri));
    const std::u16string prefix = u"this://app/";
    if (uri.compare(0, prefix.size(), prefix) != 0) return VORLIX_LOAD_DEFAULT;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    const std::u16string path = uri.substr(prefix.size());
    if (host->api->get_archive_item(host->archive, path.c_str(), &data, &size))
      (void)host->api->data_ready(n->window, rec->uri, data, size);
    return VORLIX_LOAD_DEFAULT;
  }
  if (n->code == VORLIX_ENGINE_DESTROYED) host->destroyed_window = n->window;
  if (n->code == VORLIX_POSTED_NOTIFICATION) host->posted = reinterpret_cast<vorlix_posted_notification*>(n)->wparam;
  return 0;
}

using engine_api_window = api_test::window_test;

TEST_F(engine_api_window, installer_window_loads_from_the_host_archive) {
  const vorlix_engine_api* api = engine();
  const std::vector<uint8_t> packed = pack({{u"main.htm", bytes_of("<html><body><p id=status>ready</p></body></html>")}});
  host_state host;
  host.api = api;
  host.archive = api->open_archive(packed.data(), uint32_t(packed.size()));
  ASSERT_NE(host.archive, nullptr);
  // Left, top, right, bottom: the width is 410 - 10 = 400, which the later width checks rely on.
  const vorlix_rect frame{10, 20, 410, 320};
  vorlix_window w = make(0x92, &frame);
  ASSERT_NE(w, nullptr);
  tool::handle<html::view> v = api::view_of(w);
  ASSERT_TRUE(v);
  // Flags 0x92: caption and system menu, no sizing frame; closes all children.
  const DWORD style = DWORD(GetWindowLongW(reinterpret_cast<HWND>(w), GWL_STYLE));
  EXPECT_TRUE(style & 0xC00000u);
  EXPECT_TRUE(style & 0x80000u);
  EXPECT_FALSE(style & 0x40000u);
  EXPECT_EQ(v->close_all_children, 1);
  EXPECT_EQ(v->get_window_rect().width(), 400);

  api->set_callback(w, &host_callback, &host);
  EXPECT_EQ(api->get_callback_param(w), &host);
  ASSERT_EQ(api->load_file(w, u"this://app/main.htm"), 1);
  // The document is looked at straight after load_file, with no pump between: the load is complete
  // when the call returns.
  ASSERT_TRUE(v->root);
  html::element* status = v->root->get_element_by_id(tool::wchars(u"status"));
  ASSERT_NE(status, nullptr);
  ASSERT_FALSE(host.uris.empty());
  EXPECT_EQ(host.uris.front(), u"this://app/main.htm");
  // Outside a load-data notification data_ready drops the bytes.
  EXPECT_EQ(api->data_ready(w, u"x", reinterpret_cast<const uint8_t*>("x"), 1), 0);

  // Window commands: show, query, placement, move.
  EXPECT_EQ(api->window_command(w, 1, mswin::STATE_SHOWN, 0), 1);
  // Showing the window queues messages; they are pumped before the state is queried.
  driver.pump();
  EXPECT_EQ(api->window_command(w, 2, 0, 0), mswin::STATE_SHOWN);
  vorlix_rect placed{};
  // Command 5 fills a rectangle whose address travels as an integer argument. Its success code is
  // 0, while the show command above answered 1.
  EXPECT_EQ(api->window_command(w, 5, uintptr_t(&placed), 0), 0);
  EXPECT_EQ(placed.right - placed.left, 400);
  const vorlix_point to{50, 60};
  // Command 4 takes a point only, so it moves the window to 50, 60 and has no size to change.
  EXPECT_EQ(api->window_command(w, 4, uintptr_t(&to), 0), 0);
  driver.pump();
  EXPECT_EQ(api->window_command(w, 5, uintptr_t(&placed), 0), 0);
  EXPECT_EQ(placed.left, 50);
  EXPECT_EQ(placed.top, 60);
  EXPECT_EQ(placed.right - placed.left, 400);  // the size kept
  EXPECT_EQ(api->window_command(w, 9, 0, 0), -1);

  // Per-window options.
  EXPECT_EQ(api->set_option(w, 1, 0), 1);
  // Given a window, option 10 switches debug mode on that window's view; given null, as in the
  // options test, it sets the process-wide value.
  EXPECT_EQ(api->set_option(w, 10, 1), 1);
  EXPECT_TRUE(v->is_debug_mode());
  EXPECT_EQ(api->set_option(w, 6, 1), 1);
  EXPECT_TRUE(v->is_transparent());

  // A posted notice reaches the host on the view's thread.
  EXPECT_EQ(api->window_post_callback(w, 42, 0, 0), 0u);
  v->process_updates();
  driver.pump();
  EXPECT_EQ(host.posted, 42u);

  // A failed graphics back-end is reported with the window handle.
  host.codes.clear();
  EXPECT_EQ(v->report_graphics_failure(), 0u);
  EXPECT_EQ(host.codes, std::vector<uint32_t>{VORLIX_GRAPHICS_FAILURE});

  // Replacing the callback tells the old host, with the window handle.
  host_state second;
  second.api = api;
  api->set_callback(w, &host_callback, &second);
  // The window is still alive here; the destroyed notice means that this host's connection has
  // ended. The old parameter must stay valid until set_callback returns.
  EXPECT_EQ(host.destroyed_window, w);
  api->set_callback(w, nullptr, nullptr);  // a callback without a function is silent
  EXPECT_EQ(second.destroyed_window, w);
  // Closed only after the callback is gone, because host_callback reads the archive through the
  // host record.
  EXPECT_EQ(api->close_archive(host.archive), 1);
}

TEST_F(engine_api_window, load_html_and_host_answers) {
  const vorlix_engine_api* api = engine();
  // Together 0x16. Unlike 0x92, which is 0x80 + 0x10 + 0x02, this includes 0x04, and the sizing
  // frame checked below comes with it.
  vorlix_window w = make(0x02 | 0x04 | 0x10);
  ASSERT_NE(w, nullptr);
  tool::handle<html::view> v = api::view_of(w);
  const char page[] = "<html><body><div id=a>x</div></body></html>";
  ASSERT_EQ(api->load_html(w, reinterpret_cast<const uint8_t*>(page), uint32_t(std::strlen(page)), u"test:page.htm"), 1);
  ASSERT_TRUE(v->root);
  EXPECT_NE(v->root->get_element_by_id(tool::wchars(u"a")), nullptr);
  // With null bytes the load is refused, although a URL is given.
  EXPECT_EQ(api->load_html(w, nullptr, 0, u"x"), 0);
  // A resizable window keeps its sizing frame.
  EXPECT_TRUE(DWORD(GetWindowLongW(reinterpret_cast<HWND>(w), GWL_STYLE)) & 0x40000u);
  // A host answering 1 without data makes the load fail quietly.
  api->set_callback(
      w, [](vorlix_notification* n, void*) -> uint32_t { return n->code == VORLIX_LOAD_DATA ? VORLIX_LOAD_DISCARD : 0; },
      nullptr);
  EXPECT_EQ(api->load_file(w, u"this://app/none.htm"), 0);
}

TEST_F(engine_api_window, home_urls_follow_the_base_the_host_set) {
  const vorlix_engine_api* api = engine();
  vorlix_window w = make(0x02);
  ASSERT_NE(w, nullptr);
  const std::string dir = test_support::make_temp_folder("home_url");
  ASSERT_FALSE(dir.empty());
  const std::string page = dir + "/page.htm";
  FILE* f = fopen(page.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("<html><body><p id=mark>from home</p></body></html>", f);
  fclose(f);
  const tool::ustring base = tool::from_utf8(tool::chars::from_cstr(("file://" + dir + "/").c_str()));
  EXPECT_EQ(api->set_home_url(nullptr, base.c_str()), 0);
  ASSERT_EQ(api->set_home_url(w, base.c_str()), 1);
  EXPECT_EQ(api->load_file(w, u"home://page.htm"), 1);
  tool::handle<html::view> v = api::view_of(w);
  ASSERT_TRUE(v->root);
  EXPECT_NE(v->root->get_element_by_id(tool::wchars(u"mark")), nullptr);
  // An empty base gives "home:" back to the program's folder, where the page is not.
  ASSERT_EQ(api->set_home_url(w, u""), 1);
  // The same URL that loaded a moment ago now fails, which proves the lookup follows the base at
  // load time.
  EXPECT_EQ(api->load_file(w, u"home://page.htm"), 0);
  // The file goes first, since rmdir removes only an empty folder.
  unlink(page.c_str());
  rmdir(dir.c_str());
}

// Text notifications as a host sees them: the window and a copy of each text.
struct text_host {
  // Texts are copied into strings, so the checks do not rely on the notification's pointer after
  // the callback has returned.
  vorlix_window window = nullptr;
  std::vector<std::string> texts;
};

uint32_t text_callback(vorlix_notification* n, void* param) {
  auto* host = static_cast<text_host*>(param);
  if (n->code != VORLIX_HOST_TEXT) return 0;
  host->window = n->window;
  // Building a std::string from a null pointer is undefined, so this relies on the engine sending
  // "" in place of null, which the test below checks.
  host->texts.emplace_back(reinterpret_cast<vorlix_host_text*>(n)->text);
  return 0;
}

TEST_F(engine_api_window, text_focus_changes_reach_the_host) {
  const vorlix_engine_api* api = engine();
  vorlix_window w = nullptr;
  vorlix_element root = page_root("<html><body><input id=t><button id=b>b</button></body></html>", &w);
  ASSERT_NE(root, nullptr);
  vorlix_element input = api_test::select_first(root, "#t");
  vorlix_element button = api_test::select_first(root, "#b");
  ASSERT_TRUE(input && button);
  text_host host;
  api->set_callback(w, &text_callback, &host);
  ASSERT_EQ(api->element_call_script_method(input, "focus", nullptr, 0, nullptr), VORLIX_OK);
  ASSERT_EQ(api->element_call_script_method(button, "focus", nullptr, 0, nullptr), VORLIX_OK);
  EXPECT_EQ(host.window, w);
  // Focusing the input sends "true"; moving on to the button sends a single "false", since the
  // button takes no text.
  EXPECT_EQ(host.texts, (std::vector<std::string>{"true", "false"}));
  // An empty text still reaches the host as an empty string.
  tool::handle<html::view> v = api::view_of(w);
  EXPECT_TRUE(html::pass_text_to_host(v.ptr(), nullptr));
  ASSERT_EQ(host.texts.size(), 3u);
  EXPECT_EQ(host.texts.back(), "");
  // Without a host function the view learns there is nobody to tell.
  api->set_callback(w, nullptr, nullptr);
  // The false answer lets the caller know the text went to no one; with a host function attached
  // the same call gave true.
  EXPECT_FALSE(html::pass_text_to_host(v.ptr(), "x"));
}

// Notifications 9 and 10 as a host sees them.
struct values_host {
  std::vector<uint32_t> values;
  std::vector<std::pair<uint32_t, std::string>> texts;  // "(null)" for a null text
};

// Copies the fields out of notifications 9 and 10 and ignores others. The four words replace the
// previous ones, while texts pile up in order.
uint32_t values_callback(vorlix_notification* n, void* param) {
  auto* host = static_cast<values_host*>(param);
  if (n->code == VORLIX_NOTIFICATION_VALUES) {
    const auto* r = reinterpret_cast<vorlix_notification_values*>(n);
    host->values.assign(r->values, r->values + 4);
  } else if (n->code == VORLIX_NOTIFICATION_VALUE_TEXT) {
    const auto* r = reinterpret_cast<vorlix_notification_value_text*>(n);
    // A null text is written as "(null)", both because std::string cannot be built from null and
    // so that it stays distinct from an empty one.
    host->texts.emplace_back(r->value, r->text ? r->text : "(null)");
  }
  return 0;
}

TEST_F(engine_api_window, value_notifications_carry_their_fields) {
  const vorlix_engine_api* api = engine();
  vorlix_window w = make(0x02);
  ASSERT_NE(w, nullptr);
  values_host host;
  api->set_callback(w, &values_callback, &host);
  tool::handle<html::view> v = api::view_of(w);
  // The callback object is fetched from the view to raise the notifications by hand, so
  // set_callback has to come first.
  api::window_callback* cb = api::callback_of(v.ptr());
  ASSERT_NE(cb, nullptr);
  uint8_t argument[16];
  const uint32_t words[4] = {1, 0xFFFFFFFFu, 0x12345678u, 0};
  // Four 32-bit words fill the 16-byte argument exactly; memcpy moves them without any alignment
  // demand on the byte array.
  std::memcpy(argument, words, sizeof argument);
  cb->notify_values(argument);
  EXPECT_EQ(host.values, (std::vector<uint32_t>{1, 0xFFFFFFFFu, 0x12345678u, 0}));
  cb->notify_value_text(7, "caption");
  cb->notify_value_text(8, "");
  cb->notify_value_text(9, nullptr);
  // An empty value text reaches the host as null, the same as a null one. This is the reverse of
  // the host text notification, where null arrives as an empty string.
  EXPECT_EQ(host.texts, (std::vector<std::pair<uint32_t, std::string>>{{7, "caption"}, {8, "(null)"}, {9, "(null)"}}));
}

TEST_F(engine_api_window, data_ready_async_reads_only_live_requests) {
  const vorlix_engine_api* api = engine();
  vorlix_window w = make(0x02);
  ASSERT_NE(w, nullptr);
  // An address that is no request is never read: with no URI it is refused.
  uint32_t not_a_request[8] = {0xAFEDAFEDu, 0xAFEDAFEDu};
  EXPECT_EQ(api->data_ready_async(w, nullptr, reinterpret_cast<const uint8_t*>("x"), 1,
                                  reinterpret_cast<vorlix_request>(not_a_request)),
            0);
  // With a URI a new request is made and completed on the view's thread.
  EXPECT_EQ(api->data_ready_async(w, u"this://app/a.css", reinterpret_cast<const uint8_t*>("p{}"), 3, nullptr), 1);
  // Lets the queued request finish while the window still exists.
  api::view_of(w)->process_updates();
}

}  // namespace

namespace {

// What the host saw of the data-loaded notification, and whether it clears
// the record (consumes the data).
struct loaded_host {
  // Must stay the first member, because the test resets the record with loaded_host{consume},
  // which fills members in order.
  bool consume = false;
  int notified = 0;
  bool saw_buffer = false;
};

// Clearing both data and size is how a host says it has taken the data. Whether a buffer was there
// is noted first, since the clearing would hide it.
uint32_t loaded_callback(vorlix_notification* n, void* param) {
  auto* host = static_cast<loaded_host*>(param);
  if (n->code != VORLIX_DATA_LOADED) return 0;
  auto* rec = reinterpret_cast<vorlix_data_loaded*>(n);
  ++host->notified;
  host->saw_buffer = rec->data != nullptr;
  if (host->consume) {
    rec->data = nullptr;
    rec->data_size = 0;
  }
  return 0;
}

TEST_F(engine_api_window, requests_without_a_body_reach_their_requester_unless_the_host_consumes_them) {
  const vorlix_engine_api* api = engine();
  vorlix_window w = make(0x02);
  ASSERT_NE(w, nullptr);
  tool::handle<html::view> v = api::view_of(w);
  loaded_host host;
  api->set_callback(w, &loaded_callback, &host);
  struct ending {
    const char* name;
    int32_t status;
    const char* body;
  };
  // The failures a fetch meets with no body: the answer to a sixth
  // redirect, a certificate out of date, an unknown authority's prompt
  // refused; and an empty ok answer.
  const ending endings[] = {
      {"redirect loop", 302, ""}, {"expired certificate", 12037, ""}, {"unknown authority", 1223, ""},
      {"empty ok", 200, ""},      {"a body", 200, "data"},
  };
  for (bool consume : {false, true}) {
    for (const ending& e : endings) {
      SCOPED_TRACE(std::string(e.name) + (consume ? ", consumed" : ""));
      // Assigned in place rather than declared anew, because the window keeps the address of this
      // one record across all rounds.
      host = loaded_host{consume};
      tool::handle<html::request> rq = html::request::create(tool::wchars(u"https://127.0.0.1/x"), 5);
      int heard = 0;
      // Counts how often the requester hears of the ending. A fresh request and counter each round
      // keep the rounds apart.
      html::add_request_callback(rq.ptr(), [&heard](html::request*) {
        ++heard;
        return true;
      });
      (void)rq->data.assign(tool::bytes(reinterpret_cast<const uint8_t*>(e.body), int32_t(std::strlen(e.body))));
      // The ending is set on the request first; complete_request then notifies the host and, if
      // the data is left in place, the requester.
      if (e.status == 200) rq->succeed(e.status);
      else rq->fail(e.status);
      (void)v->complete_request(rq.ptr());
      EXPECT_EQ(host.notified, 1);
      // Holds for the empty bodies too: the host gets a pointer that is not null, so null can be
      // kept to mean "consumed".
      EXPECT_TRUE(host.saw_buffer);
      // A consuming host hides the ending from the requester entirely, failures included;
      // otherwise it is heard exactly once.
      EXPECT_EQ(heard, consume ? 0 : 1);
      EXPECT_EQ(rq->status, e.status);
    }
  }
  // The host record is a local, so the window must let go of its address before the test returns.
  api->set_callback(w, nullptr, nullptr);
}

}  // namespace
