#pragma once

#include <cstdint>

// The script engine's Unicode 13.0 tables (generated into unicode_data.cpp by
// tools/script-unicode/gen_script_unicode_data.py). Only unicode_tables.cpp
// reads them.
//
// Stream formats, all scanned from code point 0:
// - bit runs: lengths of alternating runs outside and inside the set, outside
//   first. A byte below 0x40 holds two runs, (b >> 3) + 1 and (b & 7) + 1; a
//   byte of 0x80 and above one run of b - 0x7F; 0x40-0x5F and one more byte a
//   run of (((b - 0x40) << 8) | next) + 1; 0x60-0x7F and two more bytes a run of
//   (((b - 0x60) << 16) | (next1 << 8) | next2) + 1. Past the end: outside.
// - general categories: per run a byte whose low 5 bits are the category (the
//   order of the category name list; 31 alternates Lu and Ll starting with Lu)
//   and whose top 3 bits are the length - 1 below 0xE0; from 0xE0 the next byte
//   n gives the length: below 0x80 n + 8, 0x80-0xBF (((n - 0x80) << 8) | next) +
//   136, from 0xC0 (((n - 0xC0) << 16) | (next1 << 8) | next2) + 16520.
// - scripts: per run a byte whose low 7 bits give the length (below 0x60 that +
//   1, 0x60-0x6F with one more byte (((b - 0x60) << 8) | next) + 97, 0x70-0x7F
//   with two more (((b - 0x70) << 16) | (next1 << 8) | next2) + 4193); with the
//   top bit set a script number (list index + 1) follows.
// - script extensions: per run a length (below 0x80 value + 1, 0x80-0xBF with
//   one more byte +129, from 0xC0 with two more +16513), a count n and n script
//   numbers. Only explicit extensions are listed.
namespace vjs::unicode_data {

struct stream_ref {
  uint32_t offset;
  uint32_t length;
};

// A point in a bit-run stream where a run outside the set starts.
struct run_index_entry {
  uint32_t code_point;
  uint32_t position;
};

// Every `stride`-th code point from `first`, `count` of them, maps to itself
// plus `delta`.
struct case_run {
  uint32_t first;
  uint16_t count;
  uint8_t stride;
  int32_t delta;
};

// A conversion whose result is not the single mapping of the runs.
struct case_special {
  uint32_t code_point;
  uint8_t kind;  // 0 upper, 1 lower, 2 full folding
  uint8_t count;
  uint32_t result[3];
};

// `length` 0: `count` code points from `first`, each decomposing to one code
// point, `data` + offset. Otherwise one code point decomposing to `length`
// code points at `decomposition_pool[data]`.
struct decomposition_run {
  uint32_t first;
  uint16_t count;
  uint8_t compatibility;
  uint8_t length;
  uint32_t data;
};

struct composition_pair {
  uint32_t first;
  uint32_t second;
  uint32_t composite;
};

struct combining_run {
  uint32_t first;
  uint16_t count;
  uint8_t combining_class;
};

// Streams of the stored binary properties, in the order of the engine's
// binary property list (ASCII, Any and Assigned are computed).
extern const uint8_t binary_streams[];
extern const uint32_t binary_streams_length;
extern const stream_ref binary_property_streams[50];

extern const run_index_entry id_start_index[];
extern const uint32_t id_start_index_length;
extern const stream_ref id_start_stream;
extern const run_index_entry id_continue_index[];
extern const uint32_t id_continue_index_length;
extern const stream_ref id_continue_stream;
extern const run_index_entry cased_index[];
extern const uint32_t cased_index_length;
extern const stream_ref cased_stream;
extern const run_index_entry case_ignorable_index[];
extern const uint32_t case_ignorable_index_length;
extern const stream_ref case_ignorable_stream;

extern const uint8_t general_category_stream[];
extern const uint32_t general_category_stream_length;
extern const uint8_t script_stream[];
extern const uint32_t script_stream_length;
extern const uint8_t script_extensions_stream[];
extern const uint32_t script_extensions_stream_length;
// NUL-terminated entries of comma-separated aliases, ended by an empty entry.
extern const char script_names[];

extern const case_run case_upper_runs[];
extern const uint32_t case_upper_runs_length;
extern const case_run case_lower_runs[];
extern const uint32_t case_lower_runs_length;
extern const case_run case_fold_runs[];
extern const uint32_t case_fold_runs_length;
extern const case_special case_specials[];
extern const uint32_t case_specials_length;

extern const decomposition_run decompositions[];
extern const uint32_t decompositions_length;
extern const uint32_t decomposition_pool[];
extern const composition_pair compositions[];
extern const uint32_t compositions_length;
extern const combining_run combining_classes[];
extern const uint32_t combining_classes_length;

}  // namespace vjs::unicode_data
