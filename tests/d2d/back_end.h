#pragma once
// The engine and this back-end's application as the process's, for one
// test: an application made here lives as long as the holder.

#include "d2d/application.h"
#include "html/view/init_engine.h"

namespace d2d_test {

class back_end_holder {
 public:
  // False when no application could be made.
  [[nodiscard]] bool start() {
    html::init_engine();
    if (d2d::application::current_app()) return true;
    app_ = d2d::application::create();
    if (!app_) return false;
    gool::set_process_application(app_.ptr());
    return true;
  }

 private:
  tool::handle<d2d::application> app_;
};

}  // namespace d2d_test
