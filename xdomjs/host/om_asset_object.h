#pragma once
// The host objects a window's handlers attach to it, seen from script as
// properties of its Window object (Asset objects, see asset_class.h).

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/vom.h"

namespace vjs {

class xview;

// A Window object's property that names no built-in member: the asset of
// the first event handler attached to the window whose class is named
// `prop`, as a read-only value. 1 with `desc` filled when found, 0 when
// not, -1 on an exception.
int window_asset_property(JSContext* ctx, xview* v, script_value window, atom prop, property_descriptor* desc);

// The member `prop` of the asset's class description as an own property
// of another object: a method as a function, a property as an accessor
// over the asset's getter and setter. 1 with `desc` filled (when given), 0
// when the description has no such member, -1 on an exception.
int asset_member_property(JSContext* ctx, vom_asset_t* asset, atom prop, property_descriptor* desc);

// The asset's item at `index` (its class description's item getter) as a
// writable data property of another object. 1 with `desc` filled (when
// given), 0 when the class has no item there, -1 on an exception.
int asset_item_property(JSContext* ctx, vom_asset_t* asset, uint32_t index, property_descriptor* desc);
// Writes the item at `index` through the item setter: 1 written, 0 when
// the class has no item setter or refused the value, -1 on an exception.
int asset_set_item(JSContext* ctx, vom_asset_t* asset, uint32_t index, script_value value);

// Fills `desc` with the asset's script object (null for no asset) as a
// read-only, enumerable value: 1, or -1 on an exception.
int describe_asset_property(JSContext* ctx, vom_asset_t* asset, property_descriptor* desc);

}  // namespace vjs
