#pragma once

#include <atomic>
#include <cstdint>

// The plain record by which hosts and scripts see a native object (a pointer
// to a constant table of four functions that every asset class shares) and
// the class descriptions live in the C header hosts include too.
#include "tool/vom.h"

namespace vorlix::om {

// The asset interface identifier: 16 ASCII characters, compared over all 17
// bytes with the terminator. The host side uses the same value.
inline constexpr char asset_interface_id[17] = "vorlix.om.asset1";

// The function table shared by every asset class.
extern const vom_asset_class_t asset_class;

// Base of every asset: its own atomic count, independent of any resource
// count the derived class also carries. Freed when the asset count reaches 0.
class asset_base : public vom_asset_t {
 public:
  asset_base() : vom_asset_t{&asset_class} {}
  asset_base(const asset_base&) : vom_asset_t{&asset_class} {}
  asset_base& operator=(const asset_base&) { return *this; }

  virtual int32_t add_ref() { return asset_count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  virtual int32_t release() {
    int32_t prev = asset_count_.fetch_sub(1, std::memory_order_acq_rel);
    if (prev == 1) finalize();
    return prev - 1;
  }
  // Answers 1 and stores this asset (with a reference) into *out when the
  // 17 bytes at `id` are the asset identifier; else 0 with *out untouched.
  virtual int32_t get_interface(const char* id, vom_asset_t** out);
  virtual const vom_passport_t* om_describe() const { return nullptr; }

  int32_t asset_ref_count() const { return asset_count_.load(std::memory_order_relaxed); }

  // The asset behind a record handed out to a host; null for null.
  static asset_base* from_record(vom_asset_t* record) { return static_cast<asset_base*>(record); }

 protected:
  virtual ~asset_base() = default;
  virtual void finalize() { delete this; }

 private:
  std::atomic<int32_t> asset_count_{0};
};

// An empty layer that names the interface an asset offers.
template <typename T>
class iasset {};

// The object-model asset through which native T objects are offered to
// hosts and scripts.
template <typename T>
class asset : public iasset<T>, public asset_base {
 protected:
  ~asset() override = default;
};

}  // namespace vorlix::om
