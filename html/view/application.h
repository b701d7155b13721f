#pragma once
// The document engine's part of the process application: building it sets
// up the name registries. The platform's application derives from it.

#include "gool/application.h"

namespace html {

class application : public gool::application {
 public:
  application();

 protected:
  ~application() override = default;
  // Releases the fonts and the bitmap caches (the graphics part's steps).
  void finalize() override;
};

}  // namespace html
