/*
 * Checks the URL type from parsing to composing, then the functions built on it: resolving a
 * relative reference, escaping, and turning paths into file URLs and back. Most tests are tables
 * of input and expected text, with the input named in the trace so that a failing row can be
 * found. Results are turned into std::string first, so UTF-8 and UTF-16 results are compared in
 * the same way. The last tests cover plain paths, and some expect text built from the running
 * process's own folder or working directory.
 */
#include "tool/url.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "tool/utf8.h"

using tool::chars;
using tool::url;

namespace {

std::string str(const tool::string& s) { return std::string(s.c_str(), static_cast<size_t>(s.length())); }
// Goes through UTF-8 and the overload above, so expected texts can be narrow literals.
std::string str(const tool::ustring& s) { return str(tool::to_utf8(s.chars())); }
chars c(const char* text) { return chars::from_cstr(text); }

}  // namespace

TEST(url, parse_cases) {
  // The expected fields of one parse, then the text that compose makes of them again.
  struct row {
    const char* text;
    const char* scheme;
    const char* host;
    int port, default_port;
    const char* path;
    const char* query;
    const char* anchor;
    const char* composed;
  };
  // A port that is no number or too large falls back to the scheme's default, as abc and 99999
  // both give 80. Compose leaves out a port equal to the default, so https with 443 loses it. For
  // file URLs the host stays empty and a server name becomes part of the path. There '?' is an
  // ordinary path character, while '#' still starts the anchor. Schemes are lowered, but paths
  // keep their case.
  const row rows[] = {
      {"HTTP://HOST:8080/A/b.htm?x=1#top", "http", "host", 8080, 80, "/A/b.htm", "x=1", "top",
       "http://host:8080/A/b.htm?x=1#top"},
      {"http://host", "http", "host", 80, 80, "/", "", "", "http://host/"},
      // '?' and '#' end the authority wherever they stand.
      {"http://host?x", "http", "host", 80, 80, "/", "x", "", "http://host/?x"},
      {"http://h:81?x", "http", "h", 81, 80, "/", "x", "", "http://h:81/?x"},
      {"http://h#f", "http", "h", 80, 80, "/", "", "f", "http://h/#f"},
      {"http://h/p?q#f", "http", "h", 80, 80, "/p", "q", "f", "http://h/p?q#f"},
      {"http://h/p#f?q", "http", "h", 80, 80, "/p", "", "f?q", "http://h/p#f?q"},
      {"http://h:abc/", "http", "h", 80, 80, "/", "", "", "http://h/"},
      {"http://h:99999/", "http", "h", 80, 80, "/", "", "", "http://h/"},
      {"https://h:443/x", "https", "h", 443, 443, "/x", "", "", "https://h/x"},
      {"svn://repo/x", "svn", "repo", 3690, 3690, "/x", "", "", "svn://repo/x"},
      {"custom://h:7/x", "custom", "h", 7, 0, "/x", "", "", "custom://h/x"},
      {"C:\\dir\\x.htm", "file", "", 0, 0, "C:/dir/x.htm", "", "", "file:C:/dir/x.htm"},
      {"C:/dir/x.htm?q#a", "file", "", 0, 0, "C:/dir/x.htm?q", "", "a", "file:C:/dir/x.htm?q#a"},
      {"file:///C:/x", "file", "", 0, 0, "//C:/x", "", "", "file:///C:/x"},
      {"file:///d:/a b#s", "file", "", 0, 0, "//d:/a b", "", "s", "file:///d:/a b#s"},
      {"file://server/share", "file", "", 0, 0, "//server/share", "", "", "file:////server/share"},
      {"file://C:/x", "file", "", 0, 0, "C:/x", "", "", "file://C:/x"},
      {"file:////server/s", "file", "", 0, 0, "//server/s", "", "", "file:////server/s"},
      {"file://///server/s", "file", "", 0, 0, "//server/s", "", "", "file:////server/s"},
      {"file:///home/a?b#c", "file", "", 0, 0, "/home/a?b", "", "c", "file:///home/a?b#c"},
      {"file:///app/p.htm", "file", "", 0, 0, "/app/p.htm", "", "", "file:///app/p.htm"},
      {"data:text/plain,a#b", "data", "", -1, -1, "text/plain,a#b", "", "", "data:text/plain,a#b"},
      {"urn:isbn:123", "urn", "", 0, 0, "isbn:123", "", "", "urn:isbn:123"},
      {"urn:", "urn", "", 0, 0, "", "", "", "urn:"},
      {"URN:x", "urn", "", 0, 0, "x", "", "", "urn:x"},
      {"url:http://h/x", "http", "h", 80, 80, "/x", "", "", "http://h/x"},
      {"img/a.png?v=2#top", "", "", 0, 0, "img/a.png", "v=2", "top", "file://img/a.png?v=2#top"},
      {"mailto:a@b.c", "mailto", "", 0, 0, "a@b.c", "", "", "mailto:a@b.c"},
      {"", "", "", 0, 0, "", "", "", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    url u(c(r.text));
    EXPECT_EQ(str(u.scheme), r.scheme);
    EXPECT_EQ(str(u.host), r.host);
    EXPECT_EQ(u.port, r.port);
    EXPECT_EQ(u.default_port, r.default_port);
    EXPECT_EQ(str(u.path), r.path);
    EXPECT_EQ(str(u.query), r.query);
    EXPECT_EQ(str(u.anchor), r.anchor);
    // Composing need not give back the input: a missing path becomes a slash, and backslashes come
    // out as forward slashes.
    EXPECT_EQ(str(u.compose()), r.composed);
  }
}

TEST(url, user_information_and_bracketed_hosts) {
  url u(c("http://me:p%40ss@[::1]:81/x"));
  EXPECT_EQ(str(u.user), "me");
  // The escape is decoded after the parts are split, so the @ written as %40 does not end the user
  // information early.
  EXPECT_EQ(str(u.password), "p@ss");
  // The brackets keep the colons of the address apart from the one before the port, and are not
  // part of the host.
  EXPECT_EQ(str(u.host), "::1");
  EXPECT_EQ(u.port, 81);
  EXPECT_EQ(str(u.path), "/x");
  url bare(c("http://[fe80::1]/"));
  EXPECT_EQ(str(bare.host), "fe80::1");
  EXPECT_EQ(bare.port, 80);
}

TEST(url, a_second_parse_starts_clean) {
  url u(c("http://h/a"));
  EXPECT_TRUE(u.double_slash);
  // The second text has no scheme or host, so whatever the first parse left behind would show in
  // these fields.
  ASSERT_TRUE(u.parse(c("a/b")));
  EXPECT_FALSE(u.double_slash);
  EXPECT_TRUE(u.host.is_empty());
  EXPECT_EQ(u.port, 0);
}

TEST(url, pieces) {
  url u(c("http://h/a/b/page.tar.gz?q"));
  // The folder keeps its closing slash, so folder and file name joined give the path again.
  EXPECT_EQ(str(u.dir()), "/a/b/");
  EXPECT_EQ(str(u.file_name()), "page.tar.gz");
  // Just the part after the last dot counts: page.tar.gz gives gz, without the dot.
  EXPECT_EQ(str(u.extension()), "gz");
  EXPECT_EQ(str(u.path_and_query()), "/a/b/page.tar.gz?q");
  // The default port is left out of the origin; 8080 below is not the default and stays.
  EXPECT_EQ(str(u.origin()), "http://h");
  EXPECT_EQ(str(url(c("http://h:8080/x")).origin()), "http://h:8080");
  // A file directly under the root gives an empty folder, not a slash.
  EXPECT_EQ(str(url(c("http://h/x")).dir()), "");
  EXPECT_EQ(str(url(c("http://h/noext")).extension()), "");
  EXPECT_TRUE(url(c("file:///C:/x")).is_absolute());
  EXPECT_TRUE(url(c("data:,x")).is_absolute());
  EXPECT_FALSE(url(c("a/b.htm")).is_absolute());
  EXPECT_TRUE(url(c("a/b.htm")).is_file());
}

TEST(url, normalize_path) {
  struct row {
    const char* in;
    const char* out;
  };
  // In the first row the doubled slash collapses, the single dot goes, and c is undone by the two
  // dots after it, which leaves a/b/d/. A closing slash is kept, and stepping above the root stops
  // there: /../x becomes /x. Without a leading slash the path may end up empty, as a/.. does.
  const row rows[] = {{"a//b/./c/../d/", "a/b/d/"}, {"//C:/dir/x", "/C:/dir/x"}, {"/../x", "/x"},
                      {"/a/../", "/"},               {"a/..", ""},                 {"/", "/"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    url u;
    // The path is set directly, so the steps are tested without what parsing itself does to
    // slashes.
    u.path = r.in;
    u.normalize_path();
    EXPECT_EQ(str(u.path), r.out);
  }
}

TEST(url, resolve_cases) {
  struct row {
    const char* base;
    const char* relative;
    const char* expected;
  };
  // The last name of the base is dropped before joining: /doc/page.htm leaves /doc/, and
  // ../img/a.png then steps up to /img/a.png. An empty reference keeps the base with its query,
  // #frag adds an anchor to it, and ?x replaces the query. Two leading slashes keep just the
  // scheme. Steps above the root are dropped, so /a/ with ../../../x gives /x. File bases written
  // with one slash or with three resolve to the same three-slash form.
  const row rows[] = {
      {"http://h/doc/page.htm", "../img/a.png", "http://h/img/a.png"},
      {"http://h/page.htm", "img.png", "http://h/img.png"},
      {"file:///C:/dir/page.htm", "a.png", "file:///C:/dir/a.png"},
      {"file:///srv/site/p.htm", "a.png", "file:///srv/site/a.png"},
      {"file:/srv/site/p.htm", "a.png", "file:///srv/site/a.png"},
      {"file:/srv/site/p.htm", "../b/a.png", "file:///srv/b/a.png"},
      {"file:/srv/site/p.htm", "/top.png", "file:///top.png"},
      {"file:///t.htm", "next.htm", "file:///next.htm"},
      {"file:///t.htm", "../x/next.htm", "file:///x/next.htm"},
      {"http://h/a/b.htm?q=1", "", "http://h/a/b.htm?q=1"},
      {"http://h/a/b.htm?q=1", "#frag", "http://h/a/b.htm?q=1#frag"},
      {"http://h/a/b.htm?q=1", "?x", "http://h/a/b.htm?x"},
      {"http://h/a/b.htm", "/root.css", "http://h/root.css"},
      {"http://h:81/a/b.htm", "c.htm", "http://h:81/a/c.htm"},
      {"http://h/a/b.htm", "//cdn.example/x.js", "http://cdn.example/x.js"},
      {"http://h/a/b.htm", "https://o/x", "https://o/x"},
      {"http://h/a/", "../../../x", "http://h/x"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.base) + " + " + r.relative);
    EXPECT_EQ(str(url::resolve(c(r.base), c(r.relative))), r.expected);
    // Both entry points must agree on the whole table; the two checks after the loop cover inputs
    // that are complete by themselves.
    EXPECT_EQ(str(tool::combine_url(c(r.base), c(r.relative))), r.expected);
  }
  // A drive letter followed by a colon is taken as a path, not as a scheme named C.
  EXPECT_EQ(str(tool::combine_url(c("http://h/"), c("C:\\dir\\x.htm"))), "file://C:/dir/x.htm");
  EXPECT_EQ(str(tool::combine_url(c("http://h/"), c("data:,a b"))), "data:,a b");
}

TEST(url, escaping) {
  // Characters outside ASCII are escaped byte by byte from their UTF-8 form, so one letter here
  // gives two escapes.
  EXPECT_EQ(str(url::escape(tool::wchars(u"a b/\u00fc"))), "a%20b/%C3%BC");
  // An escape already present is not escaped again, and a backslash turns into a slash.
  EXPECT_EQ(str(url::escape(c("a%20b+c\\d"))), "a%20b+c/d");
  // A component may not contain a separator, so here the slash is escaped too.
  EXPECT_EQ(str(url::escape_component(c("a b/c~d"))), "a%20b%2Fc~d");
  EXPECT_EQ(str(url::escape_path(c("x (1)/a b#,"))), "x%20(1)/a%20b#,");
  EXPECT_EQ(str(url::escape_path(c("%"))), "%25");
}

TEST(url, unescaping) {
  struct row {
    const char* in;
    const char* out;
  };
  // Traced for the first row: %41 gives A, %4a gives J, %zz is no hex pair and stays, and so does
  // the percent sign at the end. Two percent signs shrink to one. A plus sign stays a plus sign,
  // not a blank.
  const row rows[] = {{"%41%4a%zz%", "AJ%zz%"}, {"%%", "%"},  {"%A", "%A"},     {"a+b", "a+b"},
                      {"%c3%bc", "\xc3\xbc"},   {"%", "%"},   {"x%4", "x%4"},   {"%2F%2f", "//"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(str(url::unescape_bytes(c(r.in))), r.out);
  }
  // The bytes are joined first and then decoded as UTF-8, so two escapes make one character.
  EXPECT_TRUE(url::unescape(c("%C3%BC")) == u"\u00fc");
}

TEST(url, file_urls_and_paths) {
  // The number of slashes depends on the kind of path: two before a drive letter, three in all for
  // a rooted path, four for a server share. A relative path gets no scheme, just escapes, and text
  // that is already a file URL comes back as it was.
  EXPECT_EQ(str(url::path_to_file_url(tool::wchars(u"C:\\dir\\a b.htm"))), "file://C:/dir/a%20b.htm");
  EXPECT_EQ(str(url::path_to_file_url(tool::wchars(u"\\\\server\\share"))), "file:////server/share");
  EXPECT_EQ(str(url::path_to_file_url(tool::wchars(u"/home/a b"))), "file:///home/a%20b");
  EXPECT_EQ(str(url::path_to_file_url(tool::wchars(u"rel/a b"))), "rel/a%20b");
  EXPECT_EQ(str(url::path_to_file_url(c("file:///x"))), "file:///x");

  EXPECT_EQ(str(url::file_url_to_path(c("file:///home/a%20b/x.htm"))), "/home/a b/x.htm");
  // The slash before a drive letter belongs to the URL and is dropped, while the one before home
  // above is the root and stays.
  EXPECT_EQ(str(url::file_url_to_path(c("file:///C:/dir/x.htm"))), "C:/dir/x.htm");
  EXPECT_EQ(str(url::file_url_to_path(c("file://localhost/"))), "/");
  EXPECT_EQ(str(url::file_url_to_path(c("/plain/path"))), "/plain/path");
  EXPECT_EQ(str(url::file_url_to_path(tool::wchars(u"file:///tmp/../etc/x"))), "/etc/x");
  // Text that is no URL passes through, so callers may hand over either kind.
  EXPECT_EQ(str(url::file_url_to_path(tool::wchars(u"no-url"))), "no-url");

  char exe[PATH_MAX + 1] = {};
  // The call writes no closing zero, so the length it returns is what bounds the text below.
  ssize_t n = readlink("/proc/self/exe", exe, PATH_MAX);
  ASSERT_GT(n, 0);
  std::string folder(exe, static_cast<size_t>(n));
  // Cuts after the last slash and keeps it, so the relative part can be appended directly.
  folder = folder.substr(0, folder.rfind('/') + 1);
  EXPECT_EQ(str(url::file_url_to_path(c("home://res/x.css"))), folder + "res/x.css");
}

TEST(url, full_paths) {
  char cwd[PATH_MAX + 1] = {};
  ASSERT_NE(getcwd(cwd, PATH_MAX), nullptr);
  std::string here = cwd;
  // A relative path is put behind the working directory, then b is undone by the two dots.
  EXPECT_EQ(str(tool::full_path(tool::wchars(u"a/./b/../c"))), here + "/a/c");
  EXPECT_EQ(str(tool::full_path(tool::wchars(u"/x\\y/"))), "/x/y/");
  // The doubled slash at the front marks a server and survives, unlike doubled slashes inside a
  // path.
  EXPECT_EQ(str(tool::full_path(tool::wchars(u"//server/share/../x"))), "//server/x");
  // A drive path counts as absolute, so the working directory is not put before it.
  EXPECT_EQ(str(tool::full_path(tool::wchars(u"C:\\a\\..\\b"))), "C:/b");
  EXPECT_EQ(str(tool::module_relative_path(nullptr, tool::wchars(u"/abs"))), "/abs");
}

TEST(url, relative_paths) {
  struct row {
    const char* target;
    const char* base;
    const char* expected;
  };
  // The base is a file, so its last name is dropped first: from C:/a/x/y.txt one step up reaches
  // C:/a, then b/c.txt follows. A closing slash on the base makes no difference. The drive letter
  // matches in either case, and different drives leave the target unchanged. Names are compared
  // whole, so bc does not count as lying under b.
  const row rows[] = {
      {"c:/a/b/c.txt", "C:/a/x/y.txt", "../b/c.txt"},
      {"c:/a/b/c.txt", "C:/a/x/y/", "../b/c.txt"},
      {"C:/a/b.txt", "C:/a/b.txt", "."},
      {"c:/x/y.txt", "d:/x/y.txt", "c:/x/y.txt"},
      {"/a/b/c/d.txt", "/a/b/e.txt", "c/d.txt"},
      {"/a/bc/d", "/a/b/e", "../bc/d"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.target) + " from " + r.base);
    EXPECT_EQ(str(tool::relative_path(c(r.target), c(r.base))), r.expected);
  }
}
