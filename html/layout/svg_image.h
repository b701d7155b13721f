#pragma once
// SVG files used as images: the file is loaded into its own SVG document,
// laid out and painted at the sizes it is drawn at, in the fill and stroke
// colours of the element that draws it. Renderings are cached per size and
// style.

#include <cstdint>

#include "gool/bitmap.h"
#include "gool/image.h"
#include "html/layout/svg_document.h"
#include "tool/hash_table.h"
#include "tool/ring.h"

namespace html {

class element;

class svg_image : public gool::image {
 public:
  static constexpr int32_t cache_size = 8;
  // What an image reports as its intrinsic size when its document failed.
  static constexpr int32_t no_document_side = 10;

  // Loads SVG markup into a new document attached to the view of the
  // document `requester`. Null without a view, or when the markup does not
  // start with an SVG root.
  [[nodiscard]] static tool::handle<svg_image> load(const uint8_t* data, size_t length, const tool::string& url,
                                                   document* requester);
  explicit svg_image(svg_document* doc);

  bool is_valid() const override { return doc_ != nullptr; }
  bool has_alpha() const override { return true; }
  // The image showing the element with this id; the same object for the
  // same id. This image when there is no document.
  gool::image* fragment(tool::chars id) override;
  // The cached rendering at w x h for the style of the element being painted
  // (`element::painting_element`); `context` is the graphics drawn into. Null below 1 x 1, beyond the image limits,
  // without a view or without a graphics.
  tool::handle<gool::image> image_at_size(void* context, int width, int height) override;
  // A fresh rendering, never cached.
  tool::handle<gool::bitmap> rasterize(void* context, int width, int height) override;
  void draw_f(gool::graphics* gfx, const gool::rectf& destination, const gool::rect& source,
              uint8_t opacity) override;
  void draw(gool::graphics* gfx, const gool::rect& destination, const gool::rect& source, uint8_t opacity) override;
  gool::size pixel_size() const override { return intrinsic_size(); }
  void drop_caches() override { cache_.clear(); }
  bool is_vector() const override { return true; }
  // The document's intrinsic size for its view; 10 x 10 without a document.
  virtual gool::size intrinsic_size() const;

  svg_document* document_of() const { return doc_.ptr(); }
  // How many renderings the cache holds now.
  int32_t cached_count() const { return cache_.count(); }

 protected:
  ~svg_image() override;

  struct cache_entry {
    tool::handle<gool::bitmap> bitmap;
    int32_t style_key = 0;
  };
  // The newest cached bitmap of this size and style; null when none.
  gool::bitmap* find_cached(int width, int height, int32_t style_key) const;
  // What a rendering needs: the view, the drawing element and its style key.
  struct drawing_setup {
    view* v = nullptr;
    element* drawer = nullptr;
    int32_t style_key = 0;
  };
  [[nodiscard]] bool prepare(drawing_setup& out) const;
  // Sets the drawing element's fill and stroke into the document's root
  // style and restyles the document when they changed.
  void apply_colors(const drawing_setup& setup);
  // A cleared w x h bitmap painted by `paint`; null without a graphics.
  template <typename Paint>
  tool::handle<gool::bitmap> render(const drawing_setup& setup, int width, int height, gool::argb clear,
                                    Paint&& paint);

  tool::handle<svg_document> doc_;
  tool::ring<cache_entry, cache_size> cache_;
  tool::hash_table<tool::string, tool::handle<gool::image>> fragments_{4};
};

// One element of an SVG image, addressed by its id.
class svg_image_fragment : public svg_image {
 public:
  svg_image_fragment(svg_document* doc, tool::string id, gool::sizef box);

  gool::image* fragment(tool::chars) override { return this; }
  tool::handle<gool::image> image_at_size(void* context, int width, int height) override;
  gool::size intrinsic_size() const override;
  const tool::string& id() const { return id_; }

 protected:
  ~svg_image_fragment() override = default;

 private:
  tool::string id_;
  gool::sizef box_;
};

// Installs the factory the SVG reader builds images with (idempotent; done
// at start-up by this library).
void install_svg_images();

}  // namespace html
