#pragma once
// The script side of a document, as the document model sees it.

#include "tool/resource.h"

namespace html {

// The host object of a document's script realm. The document holds it and
// tells it when the document goes; the script host implements it. Its life
// is the realm's, not this count's: releasing the last handle does not end
// it.
class context : public virtual tool::resource {
 public:
  // Ends the script side: no script runs for the document afterwards.
  virtual void shut_down() = 0;

 protected:
  ~context() override = default;
};

}  // namespace html
