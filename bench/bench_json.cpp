// JSON reading into the engine's values against nlohmann-json and RapidJSON's
// DOM, on a 1 MB document and two 30 KB animation-like documents; URL parsing
// and resolving on 10k addresses.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tool/url.h"
#include "tool/utf8.h"
#include "tool/value.h"

namespace {

// An animation-like document: layers of shapes with keyframed properties,
// mostly small objects of short keys and arrays of doubles.
std::string animation_document(unsigned seed, size_t target_size) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coord(0, 512);
  auto num = [&](double d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", d);
    return std::string(buf);
  };
  auto keyframe = [&](int t) {
    return "{\"t\":" + std::to_string(t) + ",\"s\":[" + num(coord(rng)) + "," + num(coord(rng)) +
           ",0],\"i\":{\"x\":[0.833],\"y\":[0.833]},\"o\":{\"x\":[0.167],\"y\":[0.167]}}";
  };
  std::string doc = R"({"v":"5.7.4","fr":60,"ip":0,"op":120,"w":512,"h":512,"nm":"loader","ddd":0,"assets":[],"layers":[)";
  for (int layer = 0; doc.size() < target_size; ++layer) {
    if (layer) doc += ",";
    doc += "{\"ddd\":0,\"ind\":" + std::to_string(layer) + ",\"ty\":4,\"nm\":\"Shape Layer " + std::to_string(layer) +
           "\",\"sr\":1,\"ks\":{\"o\":{\"a\":0,\"k\":100},\"r\":{\"a\":1,\"k\":[" + keyframe(0) + "," + keyframe(60) +
           "]},\"p\":{\"a\":1,\"k\":[" + keyframe(0) + "," + keyframe(30) + "," + keyframe(90) +
           "]},\"a\":{\"a\":0,\"k\":[0,0,0]},\"s\":{\"a\":0,\"k\":[100,100,100]}},\"shapes\":[{\"ty\":\"gr\",\"it\":["
           "{\"ty\":\"el\",\"d\":1,\"s\":{\"a\":0,\"k\":[" + num(coord(rng)) + "," + num(coord(rng)) +
           "]},\"p\":{\"a\":0,\"k\":[0,0]},\"nm\":\"Ellipse Path 1\"},{\"ty\":\"fl\",\"c\":{\"a\":0,\"k\":[0.2,0.6,1,1]},"
           "\"o\":{\"a\":0,\"k\":100},\"r\":1,\"nm\":\"Fill 1\"}],\"nm\":\"Group\"}],\"ip\":0,\"op\":120,\"st\":0,\"bm\":0}";
  }
  doc += "],\"markers\":[]}";
  return doc;
}

// A 1 MB document of records: strings (some with escapes), integers,
// doubles, booleans, nulls and nested arrays.
std::string record_document(size_t target_size) {
  std::mt19937 rng(7);
  std::string doc = "{\"items\":[";
  for (int i = 0; doc.size() < target_size; ++i) {
    if (i) doc += ",";
    doc += "{\"id\":" + std::to_string(i) + ",\"name\":\"item \\\"" + std::to_string(rng() % 100000) +
           "\\\" caf\\u00e9\",\"price\":" + std::to_string(rng() % 10000) + "." + std::to_string(rng() % 100) +
           ",\"active\":" + (rng() % 2 ? "true" : "false") + ",\"tags\":[\"alpha\",\"beta\",\"gamma\"],\"owner\":null,"
           "\"size\":{\"w\":" + std::to_string(rng() % 2000) + ",\"h\":" + std::to_string(rng() % 2000) +
           "},\"ratio\":" + std::to_string((rng() % 1000) / 997.0) + "}";
  }
  doc += "]}";
  return doc;
}

const std::string& document(int which) {
  static const std::string docs[3] = {record_document(1 << 20), animation_document(1, 30 * 1024),
                                      animation_document(2, 30 * 1024)};
  return docs[which];
}

void set_label(benchmark::State& state, int which) {
  static const char* names[3] = {"1MB records", "30KB animation A", "30KB animation B"};
  state.SetLabel(names[which]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document(which).size()));
}

// Ours, from the UTF-8 bytes: decoding to UTF-16 is part of the work.
void json_value_from_utf8(benchmark::State& state) {
  const std::string& doc = document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    tool::ustring text = tool::from_utf8(tool::chars(doc.data(), static_cast<int32_t>(doc.size())));
    tool::value v = tool::value::parse_json(text.chars());
    benchmark::DoNotOptimize(v);
  }
  set_label(state, static_cast<int>(state.range(0)));
}

// Ours, from text already in UTF-16 (the engine's own strings).
void json_value_from_utf16(benchmark::State& state) {
  const std::string& doc = document(static_cast<int>(state.range(0)));
  tool::ustring text = tool::from_utf8(tool::chars(doc.data(), static_cast<int32_t>(doc.size())));
  for (auto _ : state) {
    tool::value v = tool::value::parse_json(text.chars());
    benchmark::DoNotOptimize(v);
  }
  set_label(state, static_cast<int>(state.range(0)));
}

void json_nlohmann(benchmark::State& state) {
  const std::string& doc = document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    nlohmann::json v = nlohmann::json::parse(doc);
    benchmark::DoNotOptimize(v);
  }
  set_label(state, static_cast<int>(state.range(0)));
}

void json_rapidjson_dom(benchmark::State& state) {
  const std::string& doc = document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(doc.c_str(), doc.size());
    benchmark::DoNotOptimize(d);
  }
  set_label(state, static_cast<int>(state.range(0)));
}

void json_write_value(benchmark::State& state) {
  const std::string& doc = document(static_cast<int>(state.range(0)));
  tool::ustring text = tool::from_utf8(tool::chars(doc.data(), static_cast<int32_t>(doc.size())));
  tool::value v = tool::value::parse_json(text.chars());
  for (auto _ : state) {
    tool::ustring out = v.to_json(tool::value::json_notation);
    benchmark::DoNotOptimize(out);
  }
  set_label(state, static_cast<int>(state.range(0)));
}

BENCHMARK(json_value_from_utf8)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(json_value_from_utf16)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(json_nlohmann)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(json_rapidjson_dom)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(json_write_value)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// One object of n keys "k0".."k<n-1>": reading it must grow linearly with n
// (compare the time per key across the sizes), as the peers' does.
std::string wide_object(int64_t n) {
  std::string doc = "{";
  for (int64_t i = 0; i < n; ++i) doc += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  return doc + "}";
}

void json_wide_object(benchmark::State& state) {
  const std::string doc = wide_object(state.range(0));
  const tool::ustring text = tool::from_utf8(tool::chars(doc.data(), static_cast<int32_t>(doc.size())));
  for (auto _ : state) {
    tool::value v = tool::value::parse_json(text.chars());
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void json_wide_object_nlohmann(benchmark::State& state) {
  const std::string doc = wide_object(state.range(0));
  for (auto _ : state) {
    nlohmann::json v = nlohmann::json::parse(doc);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(json_wide_object)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(json_wide_object_nlohmann)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

const std::vector<std::string>& urls() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out;
    std::mt19937 rng(3);
    const char* forms[] = {"https://www.example.com:8443/a/b/c/page%d.htm?x=%d&y=2#frag",
                           "../img/icons/icon%d.png?v=%d",
                           "http://user:pass@host%d.example.org/path/./to/../file.css?q=%d",
                           "/static/js/app.%d.js?h=%d",
                           "file:///C:/Users/me/site/doc%d.htm#s%d",
                           "images/photo_%d.jpg?w=%d"};
    char buf[160];
    for (int i = 0; i < 10000; ++i) {
      std::snprintf(buf, sizeof buf, forms[i % 6], static_cast<int>(rng() % 1000), i);
      out.push_back(buf);
    }
    return out;
  }();
  return list;
}

void url_parse_10k(benchmark::State& state) {
  const auto& list = urls();
  for (auto _ : state) {
    for (const std::string& text : list) {
      tool::url u(text.data(), static_cast<int32_t>(text.size()));
      benchmark::DoNotOptimize(u);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(list.size()));
}

void url_resolve_10k(benchmark::State& state) {
  const auto& list = urls();
  tool::chars base("http://www.example.com/docs/guide/page.htm?lang=en");
  for (auto _ : state) {
    for (const std::string& text : list) {
      tool::string r = tool::combine_url(base, tool::chars(text.data(), static_cast<int32_t>(text.size())));
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(list.size()));
}

BENCHMARK(url_parse_10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(url_resolve_10k)->Unit(benchmark::kMicrosecond);

}  // namespace
