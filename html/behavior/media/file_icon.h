#pragma once
// "file-icon", "shell-icon" and "file-thumbnail": the picture of a file as
// the behavior's image. Icons come from the process-wide icon lists, one
// per size; thumbnails are made on a worker through a maker the platform
// layer installs.

#include <cstdint>
#include <functional>

#include "gool/bitmap.h"
#include "html/behavior/behavior.h"
#include "tool/string.h"

namespace html::behavior {

// Element state bits of the picture behaviors.
inline constexpr uint32_t STATE_EXT_NO_PICTURE = 0x1;      // extended: nothing could be shown
inline constexpr uint32_t STATE_MAKING_THUMBNAIL = 0x80000;

// Makes a thumbnail of `path` at `pixels` on a worker thread and calls
// `done` there with the result (null for none). Installed by the platform
// layer (the application); without one no thumbnail is made.
using thumbnail_maker =
    std::function<void(const tool::ustring& path, int32_t pixels, std::function<void(tool::handle<gool::bitmap>)> done)>;
void set_thumbnail_maker(thumbnail_maker maker);

// The icon of a file (looked up on disk when it exists).
class fileicon_ctl : public ctl {
 public:
  static constexpr int32_t size_unset = int32_t(0x80000000);

  tool::chars class_name() const override { return tool::chars("html::behavior::fileicon_ctl"); }
  tool::string name() const override { return tool::string("file-icon"); }
  gool::image* image(element* el) override;
  bool set_value(view* v, element* el, const tool::value& value) override;
  bool get_value(view* v, element* el, tool::value& out) override;

  // Whether the name is a file on disk (else only its type counts).
  virtual bool looks_up_files() const { return true; }
  virtual void load_picture(view* v, element* el);

  // The size code of an "icon-size" value: 0 sys-default .. 4 xx-large.
  static int32_t size_code_of(tool::wchars value);
  // The icon-list size code of a behavior size code (0-4 → 3, 1, 0, 2, 4).
  static int32_t list_code_of(int32_t size_code);

  tool::handle<gool::bitmap> picture;
  tool::ustring file_name;
  int32_t size_code = size_unset;
  uint8_t state = 255;  // 255 never looked up, 0 must look up, 1 looked up
  int32_t lookups = 0;   // how often load_picture ran

 protected:
  ~fileicon_ctl() override = default;
};

// The icon of a file type: the name counts only for its type.
class shellicon_ctl : public fileicon_ctl {
 public:
  tool::chars class_name() const override { return tool::chars("html::behavior::shellicon_ctl"); }
  tool::string name() const override { return tool::string("shell-icon"); }
  bool looks_up_files() const override { return false; }

 protected:
  ~shellicon_ctl() override = default;
};

// A thumbnail of the file's content, made on a worker.
class filethumbnail_ctl : public fileicon_ctl {
 public:
  tool::chars class_name() const override { return tool::chars("html::behavior::filethumbnail_ctl"); }
  tool::string name() const override { return tool::string("file-thumbnail"); }
  bool attach(view* v, element* el) override;
  void detach(view* v, element* el) override;
  void load_picture(view* v, element* el) override;
  // The pixel size asked of the maker for a size code (0 for code 0).
  static int32_t thumbnail_pixels(int32_t size_code);

 protected:
  ~filethumbnail_ctl() override = default;

 private:
  // On the UI thread: the worker's result arrives.
  void take_thumbnail(tool::handle<gool::bitmap> result);

  tool::weak_handle<view> view_;
  tool::weak_handle<element> element_;
};

}  // namespace html::behavior
