#pragma once

namespace tool {

// Saves a variable at construction and writes the saved value back at the
// end of the scope: re-entrancy flags and temporary modes.
template <typename T>
class auto_state {
 public:
  explicit auto_state(T& var) : saved_(var), var_(&var) {}
  // Saves the variable, then sets it to `value` for the scope.
  auto_state(T& var, const T& value) : saved_(var), var_(&var) { var = value; }
  auto_state(const auto_state&) = delete;
  auto_state& operator=(const auto_state&) = delete;
  ~auto_state() { *var_ = saved_; }

 private:
  T saved_;
  T* var_;
};

}  // namespace tool
