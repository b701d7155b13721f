// Rich-text editing: a key typed into a document of 5,000 paragraphs (about
// 1 MB) against the same at 10 KB, and against GTK 3's
// gtk_text_buffer_insert_interactive_at_cursor into a tagged buffer of
// 5,000 paragraphs; "contentToSource" of the 1 MB document against
// libxml2's htmlDocDumpMemory of the same markup; deleting across 1,000
// paragraphs (and its undo) against removing them with remove_children; a
// span over 5,000 paragraphs against gtk_text_buffer_apply_tag.
// The editing figures are taken with and without laying the document out.
// Pasting 1 MB of markup against parsing the same bytes into a document; a
// list over 5,000 paragraphs; "plaintext" with 1,000,000 lines set (alone,
// and with the view's update that lays the lines out) and read out against
// gtk_text_buffer_set_text and gtk_text_buffer_get_text, and typing on its
// last line at 1,000,000 and 1,000 lines. Merging a 100 x 100 table into
// one cell; splitting a cell 1,000 and 4,000 columns wide.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>

#include <string>

#include "html/behavior/richtext/plaintext.h"
#include "html/behavior/richtext/richtext.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"
#include "html/dom/attribute_list.h"
#include "html/dom/names.h"
#include "tests/html/behavior/widget_page.h"

namespace {

constexpr int paragraph_count_large = 5000;
// About 200 bytes a paragraph: 5,000 give 1 MB.
const std::string paragraph_text =
    "Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit, sed do eiusmod tempor incididunt ut labore "
    "et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris.";

std::string document_of(int paragraphs) {
  std::string body;
  for (int i = 0; i < paragraphs; ++i) body += "<p>" + paragraph_text + "</p>";
  return body;
}

struct editor {
  widget_test::widget_page page;
  html::element* el;
  html::behavior::richtext_ctl* ed;
  explicit editor(int paragraphs)
      : page("<htmlarea id=e style='width: 600px; height: 400px'>" + document_of(paragraphs) + "</htmlarea>"),
        el(page.find("#e")),
        ed(widget_test::behavior_of<html::behavior::richtext_ctl>(el)) {
    page.view->set_focus(el, 0, false);
  }
  // The caret at the end of the middle paragraph's first text.
  void caret_in_middle() {
    html::element* r = ed->root_of();
    html::node* p = r->children[r->children.length() / 2].ptr();
    html::node* t = p->first_child();
    (void)ed->select_range(page.view.ptr(), html::bookmark(t, t->text_chars().length - 1, true), html::bookmark());
  }
};

// Keys typed at one place: one letter over and over (a word that grows
// past the editor's width, so every key widens the content), or words
// with spaces between them. Without layout, the posted events are
// delivered after each key, as a window's message loop does.
void typing(benchmark::State& state, int paragraphs, bool with_layout, bool words = false) {
  editor e(paragraphs);
  e.caret_in_middle();
  int typed = 0;
  static const char16_t word_keys[] = u"lorem ";
  for (auto _ : state) {
    const char16_t* key = words ? word_keys + typed % 6 : u"x";
    (void)e.ed->insert_text(e.page.view.ptr(), tool::wchars(key, 1), html::bookmark());
    if (with_layout) e.page.update();
    else (void)e.page.view->pump();
    if (++typed == 1000) {
      // Keep the paragraph from growing without end.
      state.PauseTiming();
      while (e.ed->undo(e.page.view.ptr())) {
      }
      e.ed->clear_history();
      e.caret_in_middle();
      typed = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void typing_1mb(benchmark::State& state) { typing(state, paragraph_count_large, false); }
void typing_10kb(benchmark::State& state) { typing(state, 50, false); }
void typing_1mb_laid_out(benchmark::State& state) { typing(state, paragraph_count_large, true); }
void typing_10kb_laid_out(benchmark::State& state) { typing(state, 50, true); }
BENCHMARK(typing_1mb)->Unit(benchmark::kMicrosecond);
BENCHMARK(typing_10kb)->Unit(benchmark::kMicrosecond);
BENCHMARK(typing_1mb_laid_out)->Unit(benchmark::kMicrosecond);
BENCHMARK(typing_10kb_laid_out)->Unit(benchmark::kMicrosecond);
void typing_words_1mb(benchmark::State& state) { typing(state, paragraph_count_large, false, true); }
void typing_words_10kb(benchmark::State& state) { typing(state, 50, false, true); }
BENCHMARK(typing_words_1mb)->Unit(benchmark::kMicrosecond);
BENCHMARK(typing_words_10kb)->Unit(benchmark::kMicrosecond);

// The benchmark documents' text in a GTK buffer: a bold word in each line.
GtkTextBuffer* gtk_document() {
  GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
  GtkTextTag* bold = gtk_text_buffer_create_tag(buffer, "bold", "weight", PANGO_WEIGHT_BOLD, nullptr);
  GtkTextIter end;
  const std::string head = "Lorem ipsum dolor sit amet, ";
  const std::string rest =
      " adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim "
      "veniam, quis nostrud exercitation ullamco laboris.\n";
  for (int i = 0; i < paragraph_count_large; ++i) {
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_insert(buffer, &end, head.c_str(), int(head.size()));
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_insert_with_tags(buffer, &end, "consectetur", 11, bold, nullptr);
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_insert(buffer, &end, rest.c_str(), int(rest.size()));
  }
  return buffer;
}

void gtk_typing(benchmark::State& state) {
  GtkTextBuffer* buffer = gtk_document();
  GtkTextIter middle;
  gtk_text_buffer_get_iter_at_line(buffer, &middle, paragraph_count_large / 2);
  gtk_text_buffer_place_cursor(buffer, &middle);
  for (auto _ : state) benchmark::DoNotOptimize(gtk_text_buffer_insert_interactive_at_cursor(buffer, "x", 1, TRUE));
  state.SetItemsProcessed(state.iterations());
  g_object_unref(buffer);
}
BENCHMARK(gtk_typing)->Unit(benchmark::kMicrosecond);

void content_to_source_1mb(benchmark::State& state) {
  editor e(paragraph_count_large);
  int32_t a = 0, c = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    tool::ustring out = e.ed->content_to_source(a, c);
    bytes = size_t(out.length());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(content_to_source_1mb)->Unit(benchmark::kMillisecond);

void libxml2_dump_1mb(benchmark::State& state) {
  const std::string markup = "<html><body>" + document_of(paragraph_count_large) + "</body></html>";
  htmlDocPtr doc = htmlReadMemory(markup.data(), int(markup.size()), "x.htm", "utf-8",
                                  HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
  int size = 0;
  for (auto _ : state) {
    xmlChar* out = nullptr;
    htmlDocDumpMemory(doc, &out, &size);
    xmlFree(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
  xmlFreeDoc(doc);
}
BENCHMARK(libxml2_dump_1mb)->Unit(benchmark::kMillisecond);

// A span over all 5,000 paragraphs (one step), undone outside the timing,
// against gtk_text_buffer_apply_tag over the same text.
void apply_span_5000_paragraphs(benchmark::State& state) {
  editor e(paragraph_count_large);
  html::view* v = e.page.view.ptr();
  const html::attribute_list none;
  const int32_t underline = html::tag_id(tool::string("u"), true);
  for (auto _ : state) {
    html::element* r = e.ed->root_of();
    (void)e.ed->select_range(v, r->last_caret_position(v), r->first_caret_position(v));
    benchmark::DoNotOptimize(e.ed->apply_span(v, underline, none));
    state.PauseTiming();
    (void)e.ed->undo(v);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * paragraph_count_large);
}
BENCHMARK(apply_span_5000_paragraphs)->Unit(benchmark::kMillisecond);

void gtk_apply_tag_5000_paragraphs(benchmark::State& state) {
  GtkTextBuffer* buffer = gtk_document();
  GtkTextTag* underline = gtk_text_buffer_create_tag(buffer, "underline", "underline", PANGO_UNDERLINE_SINGLE, nullptr);
  for (auto _ : state) {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_apply_tag(buffer, underline, &start, &end);
    state.PauseTiming();
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_remove_tag(buffer, underline, &start, &end);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * paragraph_count_large);
  g_object_unref(buffer);
}
BENCHMARK(gtk_apply_tag_5000_paragraphs)->Unit(benchmark::kMillisecond);

constexpr int deleted_paragraphs = 1000;

void delete_across_paragraphs(benchmark::State& state, bool with_undo) {
  editor e(deleted_paragraphs + 2);
  html::view* v = e.page.view.ptr();
  for (auto _ : state) {
    html::element* r = e.ed->root_of();
    html::node* first = r->children[0]->first_child();
    html::node* last = r->children[deleted_paragraphs]->first_child();
    (void)e.ed->select_range(v, html::bookmark(last, 2, false), html::bookmark(first, 2, false));
    (void)e.ed->delete_forward(v);
    if (with_undo) {
      (void)e.ed->undo(v);
    } else {
      state.PauseTiming();
      (void)e.ed->undo(v);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * deleted_paragraphs);
}

void delete_1000_paragraphs(benchmark::State& state) { delete_across_paragraphs(state, false); }
void delete_and_undo_1000_paragraphs(benchmark::State& state) { delete_across_paragraphs(state, true); }
BENCHMARK(delete_1000_paragraphs)->Unit(benchmark::kMillisecond);
BENCHMARK(delete_and_undo_1000_paragraphs)->Unit(benchmark::kMillisecond);

void remove_children_1000(benchmark::State& state) {
  widget_test::widget_page page("<div id=d>" + document_of(deleted_paragraphs + 2) + "</div>");
  html::element* d = page.find("#d");
  for (auto _ : state) {
    state.PauseTiming();
    tool::array<tool::handle<html::node>> kept;
    for (int i = 1; i <= deleted_paragraphs; ++i) kept.push(d->children[i]);
    state.ResumeTiming();
    d->remove_children(1, deleted_paragraphs + 1, page.view.ptr());
    state.PauseTiming();
    (void)d->insert_nodes(1, kept.as_slice(), page.view.ptr());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * deleted_paragraphs);
}
BENCHMARK(remove_children_1000)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

const std::string paste_markup = "<!--StartFragment-->" + document_of(paragraph_count_large) + "<!--EndFragment-->";

tool::bytes bytes_of(const std::string& s) {
  return tool::bytes(reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size()));
}

// 1 MB of markup pasted into a one-paragraph editor (one step), undone
// outside the timing.
void paste_html_1mb(benchmark::State& state) {
  editor e(1);
  html::view* v = e.page.view.ptr();
  e.caret_in_middle();
  for (auto _ : state) {
    benchmark::DoNotOptimize(e.ed->insert_html(v, bytes_of(paste_markup), html::bookmark(), nullptr));
    state.PauseTiming();
    (void)e.ed->undo(v);
    e.ed->clear_history();
    e.caret_in_middle();
    // A window lays the page out after the undo, before the next paste: the
    // paste does not pay for the undo's layout or for releasing what the
    // last layout still held of the removed paragraphs.
    e.page.update();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(paste_markup.size()));
}
BENCHMARK(paste_html_1mb)->Unit(benchmark::kMillisecond);

void parse_html_1mb(benchmark::State& state) {
  for (auto _ : state) {
    tool::handle<html::document> doc = html::document::create(tool::wchars(), html::TAG_HTML);
    html::istream in(bytes_of(paste_markup), tool::string());
    in.set_code_page(html::istream::code_page_utf8);
    html::parse_result parsed;
    html::parse_html_into(parsed, in, doc.ptr(), nullptr, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(doc->children.length());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(paste_markup.size()));
}
BENCHMARK(parse_html_1mb)->Unit(benchmark::kMillisecond);

// A list over all 5,000 paragraphs (one step), undone outside the timing.
void apply_list_5000_paragraphs(benchmark::State& state) {
  editor e(paragraph_count_large);
  html::view* v = e.page.view.ptr();
  for (auto _ : state) {
    html::element* r = e.ed->root_of();
    benchmark::DoNotOptimize(e.ed->apply_list(v, r->first_caret_position(v), r->last_caret_position(v), html::TAG_UL,
                                              html::attribute_list()));
    state.PauseTiming();
    (void)e.ed->undo(v);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * paragraph_count_large);
}
BENCHMARK(apply_list_5000_paragraphs)->Unit(benchmark::kMillisecond);

constexpr int log_lines = 1000000;

const std::string& log_text(int lines) {
  static std::string big, small;
  std::string& text = lines == log_lines ? big : small;
  if (text.empty())
    for (int i = 0; i < lines; ++i) text += "2026-12-14 12:00:00 worker " + std::to_string(i % 97) + " finished a task\n";
  return text;
}

struct plain_editor {
  widget_test::widget_page page;
  html::element* el;
  html::behavior::plaintext_ctl* ed;
  plain_editor()
      : page("<div id=e style='behavior: plaintext; white-space: pre; overflow: auto; width: 600px; height: 400px'></div>"),
        el(page.find("#e")),
        ed(widget_test::behavior_of<html::behavior::plaintext_ctl>(el)) {}
  void set(int lines) {
    const std::string& text = log_text(lines);
    (void)ed->set_value(page.view.ptr(), el, tool::value::from_string(tool::from_utf8(tool::chars(text.data(), int32_t(text.size())))));
    // What setting left queued is not the first key's to pay.
    page.update();
  }
};

void plaintext_set_value_1m_lines(benchmark::State& state) {
  plain_editor e;
  const tool::value text = tool::value::from_string(tool::from_utf8(tool::chars(log_text(log_lines).data(), int32_t(log_text(log_lines).size()))));
  for (auto _ : state) benchmark::DoNotOptimize(e.ed->set_value(e.page.view.ptr(), e.el, text));
  state.SetItemsProcessed(state.iterations() * log_lines);
}
BENCHMARK(plaintext_set_value_1m_lines)->Unit(benchmark::kMillisecond);

// The same followed by the view's update, which lays the lines out: what
// a window pays before it shows the text.
void plaintext_set_value_shown_1m_lines(benchmark::State& state) {
  plain_editor e;
  const tool::value text = tool::value::from_string(tool::from_utf8(tool::chars(log_text(log_lines).data(), int32_t(log_text(log_lines).size()))));
  for (auto _ : state) {
    benchmark::DoNotOptimize(e.ed->set_value(e.page.view.ptr(), e.el, text));
    e.page.update();
  }
  state.SetItemsProcessed(state.iterations() * log_lines);
}
BENCHMARK(plaintext_set_value_shown_1m_lines)->Unit(benchmark::kMillisecond);

void plaintext_content_1m_lines(benchmark::State& state) {
  plain_editor e;
  e.set(log_lines);
  for (auto _ : state) {
    int32_t a = 0, c = 0;
    benchmark::DoNotOptimize(e.ed->get_text_lines(a, c).length());
  }
  state.SetItemsProcessed(state.iterations() * log_lines);
}
BENCHMARK(plaintext_content_1m_lines)->Unit(benchmark::kMillisecond);

void gtk_set_text_1m_lines(benchmark::State& state) {
  GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
  const std::string& text = log_text(log_lines);
  for (auto _ : state) gtk_text_buffer_set_text(buffer, text.c_str(), int(text.size()));
  state.SetItemsProcessed(state.iterations() * log_lines);
  g_object_unref(buffer);
}
BENCHMARK(gtk_set_text_1m_lines)->Unit(benchmark::kMillisecond);

void gtk_get_text_1m_lines(benchmark::State& state) {
  GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
  const std::string& text = log_text(log_lines);
  gtk_text_buffer_set_text(buffer, text.c_str(), int(text.size()));
  for (auto _ : state) {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* out = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    benchmark::DoNotOptimize(out);
    g_free(out);
  }
  state.SetItemsProcessed(state.iterations() * log_lines);
  g_object_unref(buffer);
}
BENCHMARK(gtk_get_text_1m_lines)->Unit(benchmark::kMillisecond);

// A key typed at the end of the last line; every 1,000 keys are undone and
// the editor marked saved, so the first key of each run also makes the
// editor modified.
void plaintext_typing_last_line(benchmark::State& state, int lines) {
  plain_editor e;
  e.set(lines);
  html::view* v = e.page.view.ptr();
  auto to_end = [&] {
    html::node* last = e.el->children[e.el->children.length() - 2]->first_child();
    (void)e.ed->select_range(v, last->end_position(), html::bookmark());
  };
  to_end();
  int typed = 0;
  for (auto _ : state) {
    (void)e.ed->insert_text(v, tool::wchars(u"x", 1), html::bookmark());
    if (++typed == 1000) {
      state.PauseTiming();
      while (e.ed->undo(v)) {
      }
      e.ed->clear_history();
      e.ed->mark_saved(v);
      to_end();
      typed = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
void plaintext_typing_1m_lines(benchmark::State& state) { plaintext_typing_last_line(state, log_lines); }
void plaintext_typing_1000_lines(benchmark::State& state) { plaintext_typing_last_line(state, 1000); }
BENCHMARK(plaintext_typing_1m_lines)->Unit(benchmark::kMicrosecond);
BENCHMARK(plaintext_typing_1000_lines)->Unit(benchmark::kMicrosecond);

// The first key after a save, which makes the editor modified, at
// 1,000,000 lines; undone and saved again outside the timing.
void plaintext_first_key_1m_lines(benchmark::State& state) {
  plain_editor e;
  e.set(log_lines);
  html::view* v = e.page.view.ptr();
  html::node* last = e.el->children[e.el->children.length() - 2]->first_child();
  for (auto _ : state) {
    state.PauseTiming();
    (void)e.ed->select_range(v, last->end_position(), html::bookmark());
    e.ed->mark_saved(v);
    e.page.update();
    state.ResumeTiming();
    (void)e.ed->insert_text(v, tool::wchars(u"x", 1), html::bookmark());
    state.PauseTiming();
    (void)e.ed->undo(v);
    e.ed->clear_history();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(plaintext_first_key_1m_lines)->Unit(benchmark::kMicrosecond);

// Times one table command over a fresh selection each round, the view's
// update after it included; undone outside the timing.
using table_step = bool (html::behavior::richtext_ctl::*)(html::view*);
void time_table_step(benchmark::State& state, const std::string& table, const char* first_cell, const char* last_cell,
                     table_step step, int64_t items) {
  widget_test::widget_page page("<htmlarea id=e style='width: 600px; height: 400px'>" + table + "</htmlarea>");
  html::element* el = page.find("#e");
  auto* ed = widget_test::behavior_of<html::behavior::richtext_ctl>(el);
  html::view* v = page.view.ptr();
  page.view->set_focus(el, 0, false);
  for (auto _ : state) {
    state.PauseTiming();
    page.update();
    html::element* first = page.find(first_cell);
    html::element* last = last_cell ? page.find(last_cell) : nullptr;
    (void)ed->select_range(v, last ? last->last_caret_position(v) : first->first_caret_position(v),
                           last ? first->first_caret_position(v) : html::bookmark());
    state.ResumeTiming();
    benchmark::DoNotOptimize((ed->*step)(v));
    page.update();
    state.PauseTiming();
    (void)ed->undo(v);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * items);
}

// Merging every cell of a 100 x 100 table into one (one step).
void merge_100x100_table(benchmark::State& state) {
  std::string markup = "<table>";
  for (int r = 0; r < 100; ++r) {
    markup += "<tr>";
    for (int c = 0; c < 100; ++c) markup += "<td>" + std::to_string(r * 100 + c) + "</td>";
    markup += "</tr>";
  }
  markup += "</table>";
  time_table_step(state, markup, "td", "tr:last-child > td:last-child", &html::behavior::richtext_ctl::merge_cells,
                  10000);
}
BENCHMARK(merge_100x100_table)->Unit(benchmark::kMillisecond);

// Splitting one cell spanning N columns into N cells (one step); the
// widths side by side show how the cost grows.
void split_wide_cell(benchmark::State& state) {
  const int64_t width = state.range(0);
  time_table_step(state, "<table><tr><td id=c colspan=" + std::to_string(width) + ">x</td></tr></table>", "#c",
                  nullptr, &html::behavior::richtext_ctl::split_cells, width);
}
BENCHMARK(split_wide_cell)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
