#pragma once
// Truth values of variant values and of attribute texts.

#include "tool/slice.h"

namespace tool {

class value;

// By tag: booleans, integers, lengths and virtual-base resources are true
// when their payload is non-zero; floats, durations and angles when the
// number truncated towards zero is non-zero (0.5 is false); strings when
// non-empty and not exactly "false"; arrays when non-empty; maps when they
// have members. Every other tag gives `default_value`.
bool get_bool(const value& v, bool default_value);

// An attribute's truth: false only for exactly "false", "no" or "off".
bool attr_bool_value(wchars text);

}  // namespace tool
