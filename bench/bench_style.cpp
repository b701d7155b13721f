// Computed-style records: pooling, comparison, hashing, merging, inheritance
// and change classes on a realistic record, beside standard-library peers
// that hash, compare and look up a plain structure of the same size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string_view>
#include <unordered_set>

#include "html/css/cascade_hook.h"
#include "html/css/style_bag.h"
#include "html/css/style_objects.h"
#include "html/dom/style.h"

namespace {

// The engine starts before the first benchmark, as a host starts it.
[[maybe_unused]] const bool engine_started = (html::install_cascade_hooks(), true);

using tool::handle;
using html::style;

html::length_spec px(int n) { return html::length_spec(html::LU_PX, n * 1000); }

// A styled block: fonts, colours, box sizes, borders and a few keywords.
handle<style> realistic(int variant) {
  handle<style> s(new style());
  s->character.font_family = tool::ustring(u"Segoe UI, sans-serif");
  s->character.font_size = html::length_spec(html::LU_PT, 9000);
  s->character.font_weight = 400;
  s->character.color = html::color_value::literal(0x00333333);
  s->character.line_height = px(18);
  s->paragraph.text_align = html::text_align_left;
  s->box.display = 3;
  s->box.position = html::position_relative;
  s->box.width = px(200 + variant);
  s->box.height = px(40);
  for (int side = 0; side < 4; ++side) {
    s->box.padding[side] = px(4);
    s->box.margin[side] = px(2);
    s->box.border_width[side] = px(1);
    s->box.border_style[side] = html::border_style_solid;
    s->box.border_color[side] = html::color_value::literal(0x00CCCCCC);
  }
  s->box.background_color = html::color_value::literal(0x00FFFFFF);
  s->box.overflow_x = s->box.overflow_y = html::overflow_auto;
  return s;
}

void style_pool_hit(benchmark::State& state) {
  handle<html::style_bag> bag = html::style_bag::create();
  handle<style> pooled = bag->share_style(nullptr, realistic(0).ptr());
  for (auto _ : state) {
    handle<style> probe = realistic(0);  // a fresh record: its hash is not cached yet
    benchmark::DoNotOptimize(bag->share_style(nullptr, probe.ptr()));
  }
}
BENCHMARK(style_pool_hit);

void style_pool_miss(benchmark::State& state) {
  handle<html::style_bag> bag = html::style_bag::create();
  int variant = 0;
  for (auto _ : state) {
    handle<style> probe = realistic(++variant);
    benchmark::DoNotOptimize(bag->share_style(nullptr, probe.ptr()));
  }
}
BENCHMARK(style_pool_miss);

// The pool's own part of a hit: hashing a record whose hash is not cached
// yet, the bucket scan and the full comparison, without building the probe.
void style_pool_lookup(benchmark::State& state) {
  handle<html::style_bag> bag = html::style_bag::create();
  handle<style> pooled = bag->share_style(nullptr, realistic(0).ptr());
  handle<style> probe = realistic(0);
  for (auto _ : state) {
    probe->cached_hash = 0;
    benchmark::DoNotOptimize(bag->styles.find_index(*probe));
  }
}
BENCHMARK(style_pool_lookup);

// Building a record alone, the part of the two pool figures above that is
// not the pool's.
void style_build(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(realistic(0));
}
BENCHMARK(style_build);

void style_equals(benchmark::State& state) {
  handle<style> a = realistic(0), b = realistic(0);
  for (auto _ : state) benchmark::DoNotOptimize(a->equals(*b));
}
BENCHMARK(style_equals);

void style_hash(benchmark::State& state) {
  handle<style> a = realistic(0);
  for (auto _ : state) {
    a->cached_hash = 0;
    benchmark::DoNotOptimize(a->hash());
  }
}
BENCHMARK(style_hash);

void style_merge_all(benchmark::State& state) {
  handle<style> source = realistic(0);
  for (auto _ : state) {
    handle<style> target(new style());
    target->merge(source.ptr(), html::part_all);
    benchmark::DoNotOptimize(target);
  }
}
BENCHMARK(style_merge_all);

void style_inherit_from(benchmark::State& state) {
  handle<style> parent = realistic(0);
  for (auto _ : state) {
    handle<style> child(new style());
    child->box.display = 1;
    child->inherit_from(nullptr, *parent);
    benchmark::DoNotOptimize(child);
  }
}
BENCHMARK(style_inherit_from);

void style_change_class_repaint(benchmark::State& state) {
  handle<style> a = realistic(0), b = realistic(0);
  b->character.color = html::color_value::literal(0x00FF0000);
  for (auto _ : state) benchmark::DoNotOptimize(html::style_change_class(b.ptr(), a.ptr()));
}
BENCHMARK(style_change_class_repaint);

// Peers: a plain structure of the record's size, hashed with std::hash over
// its bytes, compared with memcmp and looked up in std::unordered_set.
struct plain_record {
  unsigned char bytes[sizeof(style)];
  bool operator==(const plain_record& o) const { return std::memcmp(bytes, o.bytes, sizeof bytes) == 0; }
};
struct plain_hash {
  size_t operator()(const plain_record& r) const {
    return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(r.bytes), sizeof r.bytes));
  }
};

plain_record plain(int variant) {
  plain_record r;
  std::memset(r.bytes, 0x5A, sizeof r.bytes);
  std::memcpy(r.bytes, &variant, sizeof variant);
  return r;
}

void peer_unordered_set_hit(benchmark::State& state) {
  std::unordered_set<plain_record, plain_hash> set{plain(0)};
  for (auto _ : state) {
    plain_record probe = plain(0);
    benchmark::DoNotOptimize(set.find(probe));
  }
}
BENCHMARK(peer_unordered_set_hit);

void peer_memcmp_equals(benchmark::State& state) {
  plain_record a = plain(0), b = plain(0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(a == b);
  }
}
BENCHMARK(peer_memcmp_equals);

void peer_std_hash(benchmark::State& state) {
  plain_record a = plain(0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(plain_hash()(a));
  }
}
BENCHMARK(peer_std_hash);

}  // namespace
