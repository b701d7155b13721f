// The filter graph object over GStreamer: a playbin whose video sink is an
// appsink that takes only the nine uncompressed formats the renderer
// accepts, so a source without a path to them fails in RenderFile. Frames
// are repacked into the tight DirectShow layout and handed to the renderer
// on the streaming thread.

#include "platform/dshow/dshow.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include "platform/utf.h"
#include "tool/shared_library.h"

// GLib after the platform's TRUE and FALSE.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include "platform/dshow/frame_packing.h"

namespace {

// GStreamer is loaded when the filter graph is first installed, not linked:
// programs that never play media do not map it and its plug-in stack.
struct gst_functions {
  // Taking decltype of a function's address evaluates nothing, so each pointer gets the exact type
  // from the header without creating a link-time reference to the library.
  decltype(&::gst_init_check) init_check = nullptr;
  decltype(&::gst_element_set_state) element_set_state = nullptr;
  decltype(&::gst_element_get_state) element_get_state = nullptr;
  decltype(&::gst_element_query_duration) element_query_duration = nullptr;
  decltype(&::gst_element_query_position) element_query_position = nullptr;
  decltype(&::gst_element_seek_simple) element_seek_simple = nullptr;
  decltype(&::gst_element_factory_make) element_factory_make = nullptr;
  decltype(&::gst_object_unref) object_unref = nullptr;
  decltype(&::gst_object_ref_sink) object_ref_sink = nullptr;
  decltype(&::gst_uri_is_valid) uri_is_valid = nullptr;
  decltype(&::gst_filename_to_uri) filename_to_uri = nullptr;
  decltype(&::gst_caps_from_string) caps_from_string = nullptr;
  decltype(&::gst_caps_is_equal) caps_is_equal = nullptr;
  decltype(&::gst_mini_object_unref) mini_object_unref = nullptr;
  decltype(&::gst_mini_object_replace) mini_object_replace = nullptr;
  decltype(&::gst_sample_get_buffer) sample_get_buffer = nullptr;
  decltype(&::gst_sample_get_caps) sample_get_caps = nullptr;
  decltype(&::gst_app_sink_set_caps) app_sink_set_caps = nullptr;
  decltype(&::gst_app_sink_set_callbacks) app_sink_set_callbacks = nullptr;
  decltype(&::gst_app_sink_pull_preroll) app_sink_pull_preroll = nullptr;
  decltype(&::gst_app_sink_pull_sample) app_sink_pull_sample = nullptr;
  decltype(&::gst_video_info_from_caps) video_info_from_caps = nullptr;
  decltype(&::gst_video_frame_map) video_frame_map = nullptr;
  decltype(&::gst_video_frame_unmap) video_frame_unmap = nullptr;
  // Variadic, so the compiler checks neither value types nor the end of the list: each call must
  // pass exactly the type the property expects and finish with a null pointer.
  decltype(&::g_object_set) object_set = nullptr;
  decltype(&::g_strdup) copy_string = nullptr;
  decltype(&::g_free) release = nullptr;
};

// The pointers stay null until load_gst fills them. The graph code calls them unchecked, which
// holds because install_dshow registers the class only after loading and gst_init_check have
// succeeded.
gst_functions gst;

// Pairs a symbol's name with the address of its pointer. The cast to void** drops the type, so
// nothing catches a field matched with the wrong function.
#define GST_SLOT(field, name) {#name, reinterpret_cast<void**>(&gst.field)}

// Loads the libraries in turn; the first failure is the error.
bool load_gst(std::string& error) {
  const tool::symbol_slot glib[] = {GST_SLOT(copy_string, g_strdup), GST_SLOT(release, g_free)};
  const tool::symbol_slot gobject[] = {GST_SLOT(object_set, g_object_set)};
  const tool::symbol_slot core[] = {
      GST_SLOT(init_check, gst_init_check),
      GST_SLOT(element_set_state, gst_element_set_state),
      GST_SLOT(element_get_state, gst_element_get_state),
      GST_SLOT(element_query_duration, gst_element_query_duration),
      GST_SLOT(element_query_position, gst_element_query_position),
      GST_SLOT(element_seek_simple, gst_element_seek_simple),
      GST_SLOT(element_factory_make, gst_element_factory_make),
      GST_SLOT(object_unref, gst_object_unref),
      GST_SLOT(object_ref_sink, gst_object_ref_sink),
      GST_SLOT(uri_is_valid, gst_uri_is_valid),
      GST_SLOT(filename_to_uri, gst_filename_to_uri),
      GST_SLOT(caps_from_string, gst_caps_from_string),
      GST_SLOT(caps_is_equal, gst_caps_is_equal),
      GST_SLOT(mini_object_unref, gst_mini_object_unref),
      GST_SLOT(mini_object_replace, gst_mini_object_replace),
      GST_SLOT(sample_get_buffer, gst_sample_get_buffer),
      GST_SLOT(sample_get_caps, gst_sample_get_caps),
  };
  const tool::symbol_slot app[] = {
      GST_SLOT(app_sink_set_caps, gst_app_sink_set_caps),
      GST_SLOT(app_sink_set_callbacks, gst_app_sink_set_callbacks),
      GST_SLOT(app_sink_pull_preroll, gst_app_sink_pull_preroll),
      GST_SLOT(app_sink_pull_sample, gst_app_sink_pull_sample),
  };
  const tool::symbol_slot video[] = {
      GST_SLOT(video_info_from_caps, gst_video_info_from_caps),
      GST_SLOT(video_frame_map, gst_video_frame_map),
      GST_SLOT(video_frame_unmap, gst_video_frame_unmap),
  };
  // The && chain stops at the first library that fails, which leaves its message in error. Base
  // libraries come before those built on them.
  return tool::load_library("libglib-2.0.so.0", glib, int(std::size(glib)), error) &&
         tool::load_library("libgobject-2.0.so.0", gobject, int(std::size(gobject)), error) &&
         tool::load_library("libgstreamer-1.0.so.0", core, int(std::size(core)), error) &&
         tool::load_library("libgstapp-1.0.so.0", app, int(std::size(app)), error) &&
         tool::load_library("libgstvideo-1.0.so.0", video, int(std::size(video)), error);
}

#undef GST_SLOT

// Goes through the loaded pointer, because the usual GStreamer helper could need a linked symbol.
void caps_unref(GstCaps* caps) { gst.mini_object_unref(GST_MINI_OBJECT_CAST(caps)); }
void sample_unref(GstSample* sample) { gst.mini_object_unref(GST_MINI_OBJECT_CAST(sample)); }
// A plain cast, since the checked GST_APP_SINK macro would call the library's type function
// directly. The element must therefore really come from the "appsink" factory.
GstAppSink* as_app_sink(GstElement* e) { return reinterpret_cast<GstAppSink*>(e); }

constexpr int64_t ns_per_unit = 100;  // REFERENCE_TIME units are 100 ns

// One GStreamer format: its DirectShow subtype, bit count and FOURCC.
struct format_row {
  GstVideoFormat format;
  GUID subtype;
  // Average bits per pixel over all planes: 12 for the 4:2:0 formats is 8 bits of luma plus 4 of
  // shared chroma.
  WORD bit_count;
  // Copied into biCompression. offer_format also reads 0 here as a sign of an RGB row.
  DWORD compression;
};
// GStreamer names the 24 and 32-bit formats by byte order in memory, so its BGR is DirectShow's
// RGB24 and its BGRx is RGB32.
const format_row format_rows[] = {
    {GST_VIDEO_FORMAT_YV12, MEDIASUBTYPE_YV12, 12, make_fourcc('Y', 'V', '1', '2')},
    {GST_VIDEO_FORMAT_I420, MEDIASUBTYPE_I420, 12, make_fourcc('I', '4', '2', '0')},
    {GST_VIDEO_FORMAT_NV12, MEDIASUBTYPE_NV12, 12, make_fourcc('N', 'V', '1', '2')},
    {GST_VIDEO_FORMAT_YUY2, MEDIASUBTYPE_YUY2, 16, make_fourcc('Y', 'U', 'Y', '2')},
    {GST_VIDEO_FORMAT_RGB15, MEDIASUBTYPE_RGB555, 16, 0},
    {GST_VIDEO_FORMAT_RGB16, MEDIASUBTYPE_RGB565, 16, 3},
    {GST_VIDEO_FORMAT_BGR, MEDIASUBTYPE_RGB24, 24, 0},
    {GST_VIDEO_FORMAT_BGRx, MEDIASUBTYPE_RGB32, 32, 0},
};
// Keep in step with format_rows: a format listed here without a row would reach offer_format and
// be refused there.
const char* const sink_caps = "video/x-raw, format=(string){ YV12, I420, NV12, YUY2, RGB15, RGB16, BGR, BGRx }";

const format_row* row_of(GstVideoFormat f) {
  for (const format_row& r : format_rows)
    if (r.format == f) return &r;
  return nullptr;
}

// A frame's bytes as the renderer sees them.
class media_sample final : public IMediaSample {
 public:
  // Borrows the bytes; deliver passes its packed_ buffer, which the next frame overwrites.
  media_sample(BYTE* data, LONG size) : data_(data), size_(size) {}
  HRESULT QueryInterface(REFIID, void** out) override { return out ? (*out = nullptr, E_NOINTERFACE) : E_POINTER; }
  // No counting, because the sample lives on deliver's stack. A renderer that needs the pixels
  // after DoRenderSample returns must copy them; holding a reference does not keep them.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetPointer(BYTE** data) override {
    if (!data) return E_POINTER;
    *data = data_;
    return S_OK;
  }
  LONG GetSize() override { return size_; }

 private:
  BYTE* data_;
  LONG size_;
};

// Callers drive the pipeline through the COM methods, while GStreamer calls the static on_
// functions on its own threads with a raw pointer to this object. Volume and balance are
// remembered here so that they outlive any one playbin.
class filter_graph final : public IFilterGraph2, public IMediaControl, public IBasicAudio, public IMediaSeeking {
 public:
  filter_graph() = default;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // The class inherits IUnknown through four bases. COM identity needs one fixed pointer for
    // IID_IUnknown, so the IFilterGraph2 side answers for it.
    if (iid == IID_IUnknown || iid == IID_IFilterGraph || iid == IID_IFilterGraph2)
      *out = static_cast<IFilterGraph2*>(this);
    else if (iid == IID_IMediaControl) *out = static_cast<IMediaControl*>(this);
    else if (iid == IID_IBasicAudio) *out = static_cast<IBasicAudio*>(this);
    else if (iid == IID_IMediaSeeking) *out = static_cast<IMediaSeeking*>(this);
    else return *out = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ULONG(count_.fetch_add(1) + 1); }
  ULONG Release() override {
    // fetch_sub returns the old count, so subtracting 1 gives the new one. The local copy is what
    // may still be read after the delete.
    const int32_t left = count_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return ULONG(left);
  }

  // IFilterGraph: only our renderers join the graph.
  HRESULT AddFilter(IBaseFilter* filter, const OLECHAR*) override {
    // The cast yields null both for a null filter and for one not derived from CBaseVideoRenderer,
    // so either is E_INVALIDARG.
    auto* renderer = dynamic_cast<CBaseVideoRenderer*>(filter);
    if (!renderer) return E_INVALIDARG;
    // The streaming thread reads renderer_ through renderer(), so the swap happens under the same
    // lock.
    std::lock_guard guard(lock_);
    if (renderer_) renderer_->Release();
    renderer_ = renderer;
    renderer_->AddRef();
    return S_OK;
  }

  // IMediaControl
  HRESULT RenderFile(BSTR file) override;
  HRESULT Run() override { return set_state(GST_STATE_PLAYING); }
  HRESULT Pause() override { return set_state(GST_STATE_PAUSED); }
  // Stop keeps the position: the pipeline pauses.
  HRESULT Stop() override {
    const HRESULT hr = set_state(GST_STATE_PAUSED);
    // Runs even if pausing failed. The renderer leaves its streaming state here, and deliver
    // starts it again with the next frame.
    if (CBaseVideoRenderer* r = renderer()) r->StopStreaming();
    return hr;
  }

  // IBasicAudio: the playbin volume is linear, 10^(v / 2000).
  HRESULT put_Volume(LONG v) override {
    if (v < -10000 || v > 0) return E_INVALIDARG;
    // Stored even with no file open; RenderFile applies it to each new playbin.
    volume_ = v;
    // The input is hundredths of a decibel: 0 gives 1.0, -2000 (-20 dB) gives 0.1 and -10000 gives
    // 0.00001. The property is a double, so the variadic argument must be one too.
    if (playbin_) gst.object_set(playbin_, "volume", std::pow(10.0, double(v) / 2000.0), nullptr);
    return S_OK;
  }
  HRESULT get_Volume(LONG* v) override { return v ? (*v = volume_, S_OK) : E_POINTER; }
  HRESULT put_Balance(LONG b) override {
    if (b < -10000 || b > 10000) return E_INVALIDARG;
    balance_ = b;
    // Scales to the element's -1.0 to 1.0 range, so 5000 becomes 0.5. Without the panorama element
    // the balance is only remembered.
    if (panorama_) gst.object_set(panorama_, "panorama", float(b) / 10000.0f, nullptr);
    return S_OK;
  }
  HRESULT get_Balance(LONG* b) override { return b ? (*b = balance_, S_OK) : E_POINTER; }

  // IMediaSeeking
  HRESULT GetDuration(REFERENCE_TIME* out) override {
    gint64 ns = 0;
    if (!out) return E_POINTER;
    // Fails with no file open, and also when the pipeline cannot tell its duration. One second,
    // 1,000,000,000 ns, comes out as 10,000,000 units.
    if (!playbin_ || !gst.element_query_duration(playbin_, GST_FORMAT_TIME, &ns)) return E_FAIL;
    *out = ns / ns_per_unit;
    return S_OK;
  }
  HRESULT GetCurrentPosition(REFERENCE_TIME* out) override {
    gint64 ns = 0;
    if (!out) return E_POINTER;
    if (!playbin_ || !gst.element_query_position(playbin_, GST_FORMAT_TIME, &ns)) return E_FAIL;
    *out = ns / ns_per_unit;
    return S_OK;
  }
  HRESULT SetPositions(REFERENCE_TIME* current, DWORD flags, REFERENCE_TIME*, DWORD) override {
    if (!playbin_) return E_FAIL;
    // The low two bits hold the positioning mode. Any mode but absolute, or a null position,
    // succeeds without seeking; the stop position is ignored.
    if (!current || (flags & 3) != AM_SEEKING_AbsolutePositioning) return S_OK;
    // Cleared before the seek, so that an end of stream reached from the new position is not wiped
    // out afterwards.
    if (CBaseVideoRenderer* r = renderer()) r->SetEndOfStream(false);
    // Negative positions clamp to the start; otherwise 10,000,000 units become 1,000,000,000 ns.
    const gint64 ns = *current < 0 ? 0 : *current * ns_per_unit;
    // The flush discards frames already queued, and the accurate flag asks for the exact position
    // rather than a nearby keyframe.
    return gst.element_seek_simple(playbin_, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), ns)
               ? S_OK
               : E_FAIL;
  }
  HRESULT ConvertTimeFormat(REFERENCE_TIME* target, const GUID* target_format, REFERENCE_TIME source,
                            const GUID* source_format) override {
    if (!target) return E_POINTER;
    // A null format pointer counts as media time. As that is the only format, conversion is a
    // plain copy.
    const bool media = (!target_format || *target_format == TIME_FORMAT_MEDIA_TIME) &&
                       (!source_format || *source_format == TIME_FORMAT_MEDIA_TIME);
    if (!media) return E_INVALIDARG;
    *target = source;
    return S_OK;
  }

 private:
  ~filter_graph() {
    if (playbin_) {
      // GStreamer requires the NULL state before the last unref. It also ends the streaming
      // threads, whose callbacks use this object, so it must come before the renderer is released.
      gst.element_set_state(playbin_, GST_STATE_NULL);
      gst.object_unref(playbin_);
    }
    if (renderer_) renderer_->Release();
  }

  CBaseVideoRenderer* renderer() {
    // The lock covers only the read; the pointer is returned without an added reference, so
    // callers must not release it.
    std::lock_guard guard(lock_);
    return renderer_;
  }
  HRESULT set_state(GstState state) {
    if (!playbin_) return E_FAIL;
    // An asynchronous state change also counts as success here; only RenderFile waits for the
    // change to finish.
    return gst.element_set_state(playbin_, state) == GST_STATE_CHANGE_FAILURE ? E_FAIL : S_OK;
  }
  void offer_format(GstCaps* caps);
  void deliver(GstSample* sample);

  static GstFlowReturn on_preroll(GstAppSink* sink, gpointer self);
  static GstFlowReturn on_sample(GstAppSink* sink, gpointer self);
  static void on_eos(GstAppSink* sink, gpointer self);

  // Starts at 1, the creator's own reference.
  std::atomic<int32_t> count_{1};
  std::mutex lock_;
  // Holds one counted reference; guarded by lock_.
  CBaseVideoRenderer* renderer_ = nullptr;
  // Owned, and null until RenderFile has built a pipeline; methods that need one test it first.
  GstElement* playbin_ = nullptr;
  // Borrowed: the playbin owns the element, so both pointers are cleared together.
  GstElement* panorama_ = nullptr;
  LONG volume_ = 0;
  LONG balance_ = 0;
  // Streaming thread only.
  GstCaps* offered_caps_ = nullptr;
  // Atomic because RenderFile reads it on the caller's thread after the streaming thread has set
  // it.
  std::atomic<bool> accepted_{false};
  // Describes the last caps parsed by offer_format; deliver maps frames with it.
  GstVideoInfo info_{};
  // Kept between frames so that its storage is reused.
  std::vector<uint8_t> packed_;
};

HRESULT filter_graph::RenderFile(BSTR file) {
  if (!file) return E_POINTER;
  const std::string path = platform::to_utf8(std::u16string_view(file));
  gchar* uri = gst.uri_is_valid(path.c_str()) ? gst.copy_string(path.c_str()) : gst.filename_to_uri(path.c_str(), nullptr);
  if (!uri) return E_INVALIDARG;
  if (playbin_) {
    // The old pipeline must reach NULL before it is dropped, which also stops its callbacks into
    // this object.
    gst.element_set_state(playbin_, GST_STATE_NULL);
    gst.object_unref(playbin_);
    playbin_ = panorama_ = nullptr;
  }
  playbin_ = gst.element_factory_make("playbin", nullptr);
  GstElement* sink = gst.element_factory_make("appsink", nullptr);
  if (!playbin_ || !sink) {
    gst.release(uri);
    // The sink has not yet been handed to a playbin, so it is freed here.
    if (sink) gst.object_unref(sink);
    return E_FAIL;
  }
  // A factory returns a floating reference, and this makes it ours. The sink and the panorama
  // element stay floating so that the playbin takes them over.
  gst.object_ref_sink(playbin_);
  GstCaps* caps = gst.caps_from_string(sink_caps);
  gst.app_sink_set_caps(as_app_sink(sink), caps);
  // The sink holds its own reference to the caps, so ours is dropped.
  caps_unref(caps);
  GstAppSinkCallbacks callbacks{};
  callbacks.eos = &filter_graph::on_eos;
  callbacks.new_preroll = &filter_graph::on_preroll;
  callbacks.new_sample = &filter_graph::on_sample;
  // The sink copies the callback table, so a local one will do. It gets this object uncounted,
  // which is why each teardown stops the pipeline before anything else.
  gst.app_sink_set_callbacks(as_app_sink(sink), &callbacks, this, nullptr);
  gst.object_set(playbin_, "uri", uri, "video-sink", sink, nullptr);
  gst.release(uri);
  // Optional: if the plug-in is absent, playback goes on without balance.
  panorama_ = gst.element_factory_make("audiopanorama", nullptr);
  if (panorama_) gst.object_set(playbin_, "audio-filter", panorama_, nullptr);
  (void)put_Volume(volume_);
  (void)put_Balance(balance_);
  // Preroll: the source must reach the sink in one of the nine formats.
  if (gst.element_set_state(playbin_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ||
      gst.element_get_state(playbin_, nullptr, nullptr, 20 * GST_SECOND) != GST_STATE_CHANGE_SUCCESS || !accepted_) {
    // Reached when the state change fails, when preroll takes longer than 20 seconds, or when no
    // format was accepted. The graph is left with no file open.
    gst.element_set_state(playbin_, GST_STATE_NULL);
    gst.object_unref(playbin_);
    playbin_ = panorama_ = nullptr;
    return E_FAIL;
  }
  return S_OK;
}

// A new format: offered to the renderer as a VIDEOINFOHEADER media type.
void filter_graph::offer_format(GstCaps* caps) {
  // Called for every sample, so unchanged caps return at once and the renderer's earlier verdict
  // stands.
  if (offered_caps_ && gst.caps_is_equal(offered_caps_, caps)) return;
  // Takes a reference to the new caps and drops the one on the old, which may be null.
  gst.mini_object_replace(reinterpret_cast<GstMiniObject**>(&offered_caps_), GST_MINI_OBJECT_CAST(caps));
  // Cleared first, so that every early return below leaves the format refused and deliver drops
  // its frames.
  accepted_ = false;
  CBaseVideoRenderer* r = renderer();
  if (!r || !gst.video_info_from_caps(&info_, caps)) return;
  const format_row* row = row_of(GST_VIDEO_INFO_FORMAT(&info_));
  if (!row) return;
  // 88 bytes is the 48 before the bitmap header plus the 40 of the header itself; fields not
  // filled in stay zero.
  BYTE block[88] = {};
  BITMAPINFOHEADER header{};
  header.biSize = 40;
  header.biWidth = GST_VIDEO_INFO_WIDTH(&info_);
  // RGB frames are delivered top-down: a negative height says so.
  const bool rgb = row->compression == 0 || row->subtype == MEDIASUBTYPE_RGB565;
  // RGB565 needs its own test above because its compression is not 0. A 640x480 RGB frame gets
  // height -480, a YUV one 480.
  header.biHeight = rgb ? -GST_VIDEO_INFO_HEIGHT(&info_) : GST_VIDEO_INFO_HEIGHT(&info_);
  header.biPlanes = 1;
  header.biBitCount = row->bit_count;
  header.biCompression = row->compression;
  std::memcpy(block + video_info_header_offset, &header, sizeof header);
  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Video;
  type.subtype = row->subtype;
  type.bFixedSizeSamples = TRUE;
  type.formattype = FORMAT_VideoInfo;
  type.cbFormat = sizeof block;
  // The block is on the stack, so a renderer must copy what it needs before CheckMediaType or
  // SetMediaType returns.
  type.pbFormat = block;
  // SetMediaType is called only if the check succeeds, and both must succeed for frames to be
  // delivered.
  accepted_ = SUCCEEDED(r->CheckMediaType(&type)) && SUCCEEDED(r->SetMediaType(&type));
}

// Repacks the planes without padding (the layout the converters read) and
// renders the frame.
void filter_graph::deliver(GstSample* sample) {
  CBaseVideoRenderer* r = renderer();
  GstBuffer* buffer = gst.sample_get_buffer(sample);
  if (!r || !buffer || !accepted_) return;
  GstVideoFrame frame;
  if (!gst.video_frame_map(&frame, &info_, buffer, GST_MAP_READ)) return;
  platform::pack_video_frame(frame, packed_);
  // The packed copy is complete, so the GStreamer buffer need not stay mapped while the renderer
  // works.
  gst.video_frame_unmap(&frame);
  // Streaming starts lazily, with the first frame after the file is opened or after Stop.
  if (!r->IsStreaming()) r->StartStreaming();
  media_sample s(packed_.data(), LONG(packed_.size()));
  // Only a plain S_OK counts as drawn; other success codes leave the count alone.
  if (r->DoRenderSample(&s) == S_OK) r->CountFrame();
}

GstFlowReturn filter_graph::on_preroll(GstAppSink* sink, gpointer self) {
  GstSample* sample = gst.app_sink_pull_preroll(sink);
  if (!sample) return GST_FLOW_ERROR;
  // Preroll only settles the format; the frame itself is not rendered here.
  static_cast<filter_graph*>(self)->offer_format(gst.sample_get_caps(sample));
  sample_unref(sample);
  // Refusal is returned as a flow error, which stops the source from pushing on, and RenderFile
  // then fails on accepted_.
  return static_cast<filter_graph*>(self)->accepted_ ? GST_FLOW_OK : GST_FLOW_NOT_NEGOTIATED;
}

GstFlowReturn filter_graph::on_sample(GstAppSink* sink, gpointer self) {
  auto* graph = static_cast<filter_graph*>(self);
  GstSample* sample = gst.app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_ERROR;
  // Offered before delivery, so a format change in mid-stream reaches the renderer ahead of its
  // first frame.
  graph->offer_format(gst.sample_get_caps(sample));
  graph->deliver(sample);
  // Released only after deliver, because the buffer and caps are borrowed from the sample.
  sample_unref(sample);
  // Also returned for dropped frames: a format refused in mid-stream does not end playback.
  return GST_FLOW_OK;
}

void filter_graph::on_eos(GstAppSink*, gpointer self) {
  // Only raises a flag for IsEndOfStream; SetPositions lowers it again.
  if (CBaseVideoRenderer* r = static_cast<filter_graph*>(self)->renderer()) r->SetEndOfStream(true);
}

}  // namespace

// ---- the renderer base ----

HRESULT CBaseVideoRenderer::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // IUnknown is inherited twice, so the IBaseFilter side is the fixed answer for identity.
  if (iid == IID_IUnknown || iid == IID_IBaseFilter) *out = static_cast<IBaseFilter*>(this);
  else if (iid == IID_IQualProp) *out = static_cast<IQualProp*>(this);
  else return *out = nullptr, E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG CBaseVideoRenderer::Release() {
  const int32_t left = count_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return ULONG(left);
}

HRESULT CBaseVideoRenderer::get_FramesDrawn(int* frames) { return frames ? (*frames = frames_.load(), S_OK) : E_POINTER; }

HRESULT CBaseVideoRenderer::StartStreaming() {
  std::lock_guard guard(streaming_lock_);
  // exchange returns the previous state, so a repeated start does nothing. The lock is held
  // through OnStartStreaming, so start and stop callbacks cannot overlap; it is not recursive, so
  // neither callback may call StartStreaming or StopStreaming on the same renderer.
  if (streaming_.exchange(true)) return S_OK;
  return OnStartStreaming();
}

HRESULT CBaseVideoRenderer::StopStreaming() {
  std::lock_guard guard(streaming_lock_);
  // Stopping a renderer that never started succeeds without calling OnStopStreaming.
  if (!streaming_.exchange(false)) return S_OK;
  return OnStopStreaming();
}

namespace platform {

bool install_dshow() {
  // The static initialiser runs once, even with several threads calling. A failure is remembered
  // too, so later calls return false without trying again.
  static const bool started = [] {
    std::string error;
    if (!load_gst(error)) {
      std::fprintf(stderr, "media: %s (video and media files cannot be played)\n", error.c_str());
      return false;
    }
    if (!gst.init_check(nullptr, nullptr, nullptr)) return false;
    register_com_class(CLSID_FilterGraph, [](REFIID iid, void** out) {
      auto* graph = new filter_graph();
      const HRESULT hr = graph->QueryInterface(iid, out);
      // Drops the creator's reference. On success the count goes 1, 2, 1 and the caller owns the
      // graph; if the interface is unknown it goes from 1 to 0 and the graph is deleted.
      graph->Release();
      return hr;
    });
    return true;
  }();
  return started;
}

}  // namespace platform
