/*
 * Backs the "@env" script module with small native functions that read their script arguments, ask
 * the tool layer or the C library, and convert the answer back to a script value. Path requests
 * run through application_path or special_path, which join folder and relative part and bring the
 * text to '/' separators before normalising; the URL variants convert that same result. launch and
 * exec look at the context's network_marked flag before they act. One table, env_exports, lists
 * the exports and serves both when the module is declared and when it is initialised.
 */
#include "xdomjs/env_module.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "gool/application.h"
#include "gool/bitmap.h"
#include "gool/graphics.h"
#include "html/dom/document.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "tool/system_info.h"
#include "tool/url.h"
#include "tool/utf8.h"
#include "xdomjs/clipboard_object.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/native_module.h"
#include "xdomjs/path_module.h"

namespace vjs {

namespace {

// Copies the characters out of the view, because the path code below erases from and appends to
// its text.
std::u16string to_std(tool::wchars text) { return std::u16string(text.start, size_t(text.size())); }

tool::ustring from_std(const std::u16string& text) { return tool::ustring(tool::wchars(text.data(), int32_t(text.size()))); }

// Works on its by-value copy, so the caller's text stays as it was: "a\b/c" comes back as "a/b/c".
std::u16string with_forward_slashes(std::u16string text) {
  for (char16_t& ch : text)
    if (ch == u'\\') ch = u'/';
  return text;
}

}  // namespace

tool::ustring application_path(tool::wchars relative) {
  // The relative part is appended further down with no separator put between, so the join relies
  // on this folder text ending in one.
  std::u16string path = to_std(tool::module_relative_path(nullptr, tool::wchars()).chars());
  std::u16string rest = to_std(relative);
  if (!rest.empty()) {
    // One leading separator is dropped, so "/data" and "data" name the same place; a second one
    // would stay for the normaliser.
    if (rest.front() == u'/' || rest.front() == u'\\') rest.erase(0, 1);
    path += rest;
  }
  return from_std(normalize_path_text(with_forward_slashes(path)));
}

bool special_path(tool::chars name, tool::wchars relative, tool::ustring& out) {
  // The name is looked up first, and an unknown one returns false with `out` untouched.
  const int32_t id = tool::special_folder_id(std::string_view(name.start, size_t(name.size())));
  if (id == tool::folder_none) return false;
  std::u16string folder = to_std(tool::special_folder_path(id).chars());
  // The downloads folder comes as the system names it, without a final '/'.
  if (id == tool::folder_downloads && folder.size() > 1 && folder.back() == u'/') folder.pop_back();
  // Without a relative part the folder is handed back with its separators turned but not
  // normalised.
  if (relative.empty()) {
    out = from_std(with_forward_slashes(folder));
    return true;
  }
  // One separator between them: a '/' at either side serves.
  std::u16string rest = to_std(relative);
  // The relative text is not empty here, so front() is valid. "/d/" with "/a" loses one '/', "/d"
  // with "a" gains one, and the two mixed cases join as they are; each gives "/d/a".
  const bool folder_ends = !folder.empty() && folder.back() == u'/';
  const bool rest_starts = rest.front() == u'/' || rest.front() == u'\\';
  if (folder_ends && rest_starts) rest.erase(0, 1);
  else if (!folder_ends && !rest_starts) folder += u'/';
  const std::u16string joined = folder + rest;
  out = from_std(normalize_path_text(with_forward_slashes(joined)));
  return true;
}

script_value arguments_to_js(xcontext& c) {
  // Without a running application the script gets an empty array, not an error.
  gool::application* app = gool::process_application();
  const script_value a = wstring_array_to_js(c.ctx, app ? app->arguments() : tool::array<tool::ustring>());
  // The conversion reports failure through its return value; throwing here keeps the exception
  // marker from reaching a caller as if it were an array.
  if (value_is_exception(a)) throw exec_exception();
  return a;
}

namespace {

script_value wide_result(xcontext& c, tool::wchars text) { return checked(wstring_to_js(c.ctx, text)); }

// A missing argument and an explicit undefined both read as empty text, so home() and
// home(undefined) answer alike; null goes through the string conversion.
tool::ustring wide_arg(xcontext& c, int argc, script_value* argv, int i) {
  if (i >= argc || value_is_undefined(argv[i])) return tool::ustring();
  return js_to_wstring(c.ctx, argv[i]);
}

script_value language(xcontext& c, script_value, int, script_value*) {
  tool::ustring lang, country;
  (void)tool::get_locale_names(lang, country);
  return wide_result(c, lang.chars());
}

script_value country(xcontext& c, script_value, int, script_value*) {
  tool::ustring lang, land;
  (void)tool::get_locale_names(lang, land);
  return wide_result(c, land.chars());
}

script_value user_name(xcontext& c, script_value, int, script_value*) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  // Looks up the effective user. getpwuid_r can return 0 and still find no entry, hence the second
  // test; either way the script gets an empty string.
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found) return wide_result(c, u"");
  // pw_name points into the local buffer, so it has to be converted before the function returns.
  return checked(string_to_js(c.ctx, tool::chars::from_cstr(found->pw_name)));
}

script_value machine_name(xcontext& c, script_value, int, script_value*) {
  return wide_result(c, tool::computer_name(false).chars());
}

script_value domain_name(xcontext& c, script_value, int, script_value*) {
  return wide_result(c, tool::computer_name(true).chars());
}

script_value launch(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::ustring target = wide_arg(c, argc, argv, 0);
  if (target.length() == 0) return value_false;
  // Network content opens only what its document may open outside.
  context* full = c.full();
  // A marked context needs a document that agrees to this very target; with no document at all the
  // answer is false.
  if (full && full->network_marked) {
    html::document* d = c.get_document();
    if (!d || !d->may_open_externally(target.chars())) return value_false;
  }
  return value_from_bool(tool::shell_open(target.chars()));
}

script_value exec(xcontext& c, script_value, int argc, script_value* argv) {
  if (argc == 0) throw om::type_error("no executable name");
  // The arguments are converted before any refusal, so a conversion that throws comes ahead of the
  // error codes below.
  std::vector<std::string> texts;
  for (int i = 0; i < argc; ++i) {
    const tool::string text = js_to_string(c.ctx, argv[i]);
    // The length is passed explicitly to keep embedded NULs in the text; building from the bare
    // pointer would stop at the first one and hide it from the check below.
    texts.emplace_back(text.c_str(), size_t(text.length()));
  }
  // Network content starts no programs.
  context* full = c.full();
  if (full && full->network_marked) return value_from_int32(EACCES);
  // A NUL would cut an argument short: refuse what could not be passed as written.
  for (const std::string& t : texts)
    if (t.find('\0') != std::string::npos) return value_from_int32(EINVAL);
  // argc was at least 1, so the first text exists. Refusals are returned as errno numbers, not
  // thrown.
  if (texts[0].empty()) return value_from_int32(ENOENT);
  return value_from_int32(tool::start_program(texts));
}

script_value home(xcontext& c, script_value, int argc, script_value* argv) {
  return wide_result(c, application_path(wide_arg(c, argc, argv, 0).chars()).chars());
}

script_value home_url(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::ustring path = application_path(wide_arg(c, argc, argv, 0).chars());
  return checked(string_to_js(c.ctx, tool::url::path_to_file_url(path.chars()).chars()));
}

// Shared by path and pathURL: the first argument names the folder, the second extends it, and an
// unknown name becomes a script type error.
tool::ustring folder_path(xcontext& c, int argc, script_value* argv) {
  const tool::string name = tool::to_utf8(wide_arg(c, argc, argv, 0).chars());
  tool::ustring path;
  if (!special_path(name.chars(), wide_arg(c, argc, argv, 1).chars(), path)) {
    char message[200];
    // The name is cut at 160 bytes, so the longest message takes 1 + 160 + 20 characters and the
    // final NUL, 182 in all, and fits the buffer.
    std::snprintf(message, sizeof message, "#%.160s is not a valid name", name.c_str());
    throw om::type_error(message);
  }
  return path;
}

script_value path(xcontext& c, script_value, int argc, script_value* argv) {
  return wide_result(c, folder_path(c, argc, argv).chars());
}

script_value path_url(xcontext& c, script_value, int argc, script_value* argv) {
  return checked(string_to_js(c.ctx, tool::url::path_to_file_url(folder_path(c, argc, argv).chars()).chars()));
}

script_value variable(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::string name = argc > 0 && !value_is_undefined(argv[0]) ? js_to_string(c.ctx, argv[0]) : tool::string();
  // An environment name cannot be empty or hold '=' or NUL. With such a name a read behaves as for
  // an unset variable, and a write or removal does nothing.
  const bool valid = name.length() > 0 && name.chars().index_of('=') < 0 && name.chars().index_of('\0') < 0;
  if (argc < 2 || value_is_undefined(argv[1])) {
    const char* value = valid ? std::getenv(name.c_str()) : nullptr;
    return checked(string_to_js(c.ctx, tool::chars::from_cstr(value)));
  }
  // The second argument selects the action: undefined reads, null removes, a string sets, and
  // other types throw, even when the name is invalid.
  if (value_is_null(argv[1])) {
    if (valid) (void)unsetenv(name.c_str());
    return wide_result(c, u"");
  }
  if (!value_is_string(argv[1])) throw om::type_error("string expected");
  const tool::string value = js_to_string(c.ctx, argv[1]);
  if (valid) (void)setenv(name.c_str(), value.c_str(), 1);
  return wide_result(c, u"");
}

script_value arguments(xcontext& c, script_value, int, script_value*) { return arguments_to_js(c); }

// The system name, taken once.
const char* os_text() {
  // The static string lives as long as the program, so the pointer stored in the export table
  // stays valid; being local to the function, it is also built in time for that table's own
  // initialisation.
  static const std::string name = tool::os_name();
  return name.c_str();
}

const function_list_entry env_exports[] = {
    list_entry_function("language", native_entry<language>, 0),
    list_entry_function("country", native_entry<country>, 0),
    list_entry_function("userName", native_entry<user_name>, 0),
    list_entry_function("machineName", native_entry<machine_name>, 0),
    list_entry_function("domainName", native_entry<domain_name>, 0),
    list_entry_string("OS", os_text(), 5),
    list_entry_string("PLATFORM", "Windows", 5),
    list_entry_string("DEVICE", "desktop", 5),
    list_entry_function("launch", native_entry<launch>, 1),
    list_entry_function("exec", native_entry<exec>, 1),
    list_entry_function("home", native_entry<home>, 1),
    list_entry_function("homeURL", native_entry<home_url>, 1),
    list_entry_function("path", native_entry<path>, 2),
    list_entry_function("pathURL", native_entry<path_url>, 2),
    list_entry_function("variable", native_entry<variable>, 2),
    list_entry_function("arguments", native_entry<arguments>, 0),
};

// Must use the same table and count as the declaration in register_env_module, so that the names
// declared there receive their values here.
int init_env_module(JSContext* ctx, JSModuleDef* m) {
  return assign_list_exports(ctx, m, env_exports, int(std::size(env_exports)));
}

}  // namespace

void register_env_module(xcontext& c) {
  declare_list_module(c.ctx, "@env", init_env_module, env_exports, int(std::size(env_exports)), default_export::none);
}

}  // namespace vjs
