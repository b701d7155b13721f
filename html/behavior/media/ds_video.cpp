/*
 * Plays video through a DirectShow graph that ends in a custom renderer filter. load builds the
 * graph and has it render the file; the renderer then passes the media type, start, stop and
 * samples to the player through owner_. on_frame converts each sample into frame_ under
 * frame_lock_, and step, run as an animation, repaints the element when that frame has changed.
 * Samples come on a streaming thread, so the renderer's owner is cleared before the player drops
 * the graph.
 */
#include "html/behavior/media/ds_video.h"

#include <cmath>
#include <cstdlib>

#include "gool/image.h"
#include "html/dom/view.h"
#include "tool/url.h"
#include "tool/utf8.h"

namespace html::behavior {

namespace {

bool is_accepted_subtype(const GUID& s) {
  return s == MEDIASUBTYPE_YV12 || s == MEDIASUBTYPE_I420 || s == MEDIASUBTYPE_IYUV || s == MEDIASUBTYPE_NV12 ||
         s == MEDIASUBTYPE_YUY2 || s == MEDIASUBTYPE_RGB555 || s == MEDIASUBTYPE_RGB565 || s == MEDIASUBTYPE_RGB24 ||
         s == MEDIASUBTYPE_RGB32;
}

// Nulling the pointer makes a second release harmless and lets later null tests tell which
// interfaces exist.
template <typename T>
void release_com(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

// ---- the renderer ----

HRESULT VideoRenderer::CheckMediaType(const AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  // Admits only what SetMediaType can handle: a subtype with a format code, and one of the two
  // format blocks whose bitmap header offset is known.
  const bool major = type->majortype == MEDIATYPE_Video || type->majortype == MEDIATYPE_Stream;
  const bool format = type->formattype == FORMAT_VideoInfo || type->formattype == FORMAT_VideoInfo2;
  return major && format && is_accepted_subtype(type->subtype) ? S_OK : E_FAIL;
}

HRESULT VideoRenderer::SetMediaType(const AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  std::lock_guard guard(interface_lock);
  ULONG offset = 0;
  if (type->formattype == FORMAT_VideoInfo) offset = video_info_header_offset;
  else if (type->formattype == FORMAT_VideoInfo2) offset = video_info2_header_offset;
  else return E_INVALIDARG;
  // The format block has a variable length, so its size is checked to cover the whole bitmap
  // header before that is copied out.
  if (!type->pbFormat || type->cbFormat < offset + sizeof(BITMAPINFOHEADER)) return E_INVALIDARG;
  BITMAPINFOHEADER header;
  std::memcpy(&header, type->pbFormat + offset, sizeof header);
  if (header.biSize != 40) return E_INVALIDARG;
  header_ = header;
  const GUID& s = type->subtype;
  int32_t code = 0;  // RGB32: the plain copy
  if (s == MEDIASUBTYPE_YV12) code = 1;
  else if (s == MEDIASUBTYPE_IYUV || s == MEDIASUBTYPE_I420) code = 2;
  else if (s == MEDIASUBTYPE_NV12) code = 3;
  else if (s == MEDIASUBTYPE_YUY2) code = 4;
  else if (s == MEDIASUBTYPE_RGB24) code = 5;
  else if (s == MEDIASUBTYPE_RGB555) code = 6;
  else if (s == MEDIASUBTYPE_RGB565) code = 7;
  // Codes 0 and 5 to 7 are the RGB formats, 1 to 4 the YUV ones; on_frame needs the difference to
  // decide about turning a frame upright.
  const bool rgb = code == 0 || code >= 5;
  if (!owner_) return E_FAIL;
  return owner_->on_format(code, header_, rgb) ? S_OK : E_FAIL;
}

HRESULT VideoRenderer::DoRenderSample(IMediaSample* sample) {
  std::lock_guard guard(interface_lock);
  if (!owner_ || !sample) return E_FAIL;
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) {
    hr = sample->GetPointer(&data);
    if (FAILED(hr)) return hr;
  }
  // S_FALSE tells the graph that the sample was not shown, for instance because the player has no
  // element or refused the size.
  return owner_->on_frame(data, sample->GetSize()) ? S_OK : S_FALSE;
}

HRESULT VideoRenderer::OnStartStreaming() {
  std::lock_guard guard(interface_lock);
  if (owner_) owner_->on_started();
  return S_OK;
}

HRESULT VideoRenderer::OnStopStreaming() {
  std::lock_guard guard(interface_lock);
  if (owner_) owner_->on_stopped(IsEndOfStream() ? VIDEO_STOP_ENDED : 0);
  return S_OK;
}

// The callbacks hold the same lock while they use owner_, so once this returns none of them is
// still inside the player and none can enter it again.
void VideoRenderer::clear_owner() {
  std::lock_guard guard(interface_lock);
  owner_ = nullptr;
}

// ---- the player ----

ds_video_ctl::~ds_video_ctl() {
  // The graph may hold the renderer longer than the player does, so the raw back pointer must be
  // cleared before the references go.
  if (renderer_) renderer_->clear_owner();
  release_graph();
}

void ds_video_ctl::release_graph() {
  release_com(media_control_);
  release_com(basic_audio_);
  release_com(quality_);
  release_com(renderer_);
  release_com(media_seeking_);
  release_com(graph_);
}

bool ds_video_ctl::build_graph() {
  // Each build starts from nothing: the old renderer is cut off from the player first, then the
  // old graph is released.
  if (renderer_) renderer_->clear_owner();
  release_graph();
  if (!platform::install_dshow()) return false;
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IFilterGraph, reinterpret_cast<void**>(&graph_));
  if (hr == CO_E_NOTINITIALIZED) {
    // The graph needs COM on this (the UI) thread: started once, kept.
    (void)CoInitializeEx(nullptr, 0);
    hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IFilterGraph, reinterpret_cast<void**>(&graph_));
  }
  if (FAILED(hr)) return false;
  IFilterGraph2* graph2 = nullptr;
  // The chain stops at the first failure and leaves the later pointers null, which the other
  // methods test before use.
  bool ok = SUCCEEDED(graph_->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&graph2))) &&
            SUCCEEDED(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&media_control_))) &&
            SUCCEEDED(graph_->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&basic_audio_))) &&
            SUCCEEDED(graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&media_seeking_)));
  if (ok) {
    renderer_ = new VideoRenderer(this);
    ok = SUCCEEDED(renderer_->QueryInterface(IID_IQualProp, reinterpret_cast<void**>(&quality_))) &&
         SUCCEEDED(graph2->AddFilter(renderer_, u"Vorlix Video Renderer"));
  }
  // Needed only for adding the filter; graph_ keeps the graph itself alive.
  release_com(graph2);
  return ok;
}

bool ds_video_ctl::load(const tool::string& url_text) {
  (void)build_graph();
  if (!media_control_) return false;
  tool::url parsed(url_text.chars());
  // A file URL becomes its local path (POSIX paths stay as they are); any
  // other URL goes as its text.
  tool::ustring target = parsed.is_file() ? tool::url::file_url_to_path(url_text.chars()) : tool::from_utf8(url_text.chars());
  BSTR text = SysAllocStringLen(target.c_str(), UINT(target.length()));
  const HRESULT hr = media_control_->RenderFile(text);
  SysFreeString(text);
  load_state_ = SUCCEEDED(hr) ? 1 : 0;
  return load_state_ == 1;
}

void ds_video_ctl::unload() {
  if (!is_loaded()) return;
  // Not under the frame lock: stopping waits for the streaming thread,
  // which may be waiting for that lock.
  media_control_->Stop();
  // Comes after Stop, so that the stop notice still reaches the player, and before the frame is
  // dropped, so that no late sample can create a new one.
  if (renderer_) renderer_->clear_owner();
  {
    tool::cs_guard g(frame_lock_);
    frame_ = nullptr;
    converter_ = nullptr;
  }
  load_state_ = 0;
  release_graph();
  view* v = attached_view();
  element* el = attached_element();
  if (v && el) v->refresh_element(el);
}

bool ds_video_ctl::is_ended() const { return !renderer_ || renderer_->IsEndOfStream(); }

double ds_video_ctl::duration() const {
  REFERENCE_TIME d = 0, media = 0;
  if (!is_loaded() || !media_seeking_ || FAILED(media_seeking_->GetDuration(&d))) return 0;
  // The seeking interface may count in another time format, so the value is converted to units of
  // 100 ns: 25,000,000 becomes 2.5 seconds.
  if (FAILED(media_seeking_->ConvertTimeFormat(&media, &TIME_FORMAT_MEDIA_TIME, d, nullptr))) return 0;
  return double(media) / 10 / 1000 / 1000;
}

gool::size ds_video_ctl::video_size() const {
  if (!is_loaded()) return gool::size(0, 0);
  tool::cs_guard g(frame_lock_);
  // The sign of a bitmap height gives the row order, not the size, so it is dropped here.
  return gool::size(std::abs(header_.biWidth), std::abs(header_.biHeight));
}

bool ds_video_ctl::play() { return is_loaded() && media_control_ && SUCCEEDED(media_control_->Run()); }

void ds_video_ctl::stop() {
  if (is_loaded()) media_control_->Stop();
}

void ds_video_ctl::rewind() {
  if (!is_loaded() || !media_seeking_) return;
  REFERENCE_TIME zero = 0;
  (void)media_seeking_->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

bool ds_video_ctl::set_position(double seconds) {
  if (!is_loaded() || !media_seeking_ || !std::isfinite(seconds)) return false;
  // Seconds become units of 100 ns, 2.5 giving 25,000,000. The clamp keeps the product within the
  // 64-bit range, as converting a larger double would be undefined.
  REFERENCE_TIME t = REFERENCE_TIME(std::clamp(seconds * 10000000.0, -9.2e18, 9.2e18));
  REFERENCE_TIME converted = t;
  if (FAILED(media_seeking_->ConvertTimeFormat(&converted, nullptr, t, &TIME_FORMAT_MEDIA_TIME))) return false;
  return SUCCEEDED(media_seeking_->SetPositions(&converted, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
}

double ds_video_ctl::position() const {
  REFERENCE_TIME p = 0, media = 0;
  // -1 marks an unknown position, since 0 is a valid one.
  if (!is_loaded() || !media_seeking_ || FAILED(media_seeking_->GetCurrentPosition(&p))) return -1.0;
  if (FAILED(media_seeking_->ConvertTimeFormat(&media, &TIME_FORMAT_MEDIA_TIME, p, nullptr))) return -1.0;
  return double(media) / 10000000.0;
}

bool ds_video_ctl::set_volume(double v) {
  if (!basic_audio_) return false;
  // DirectShow takes hundredths of a decibel from -10000 (silence) to 0 (full). The 0 to 1 range
  // is mapped linearly onto that scale, so 0.5 gives -5000, and volume() reverses it. A value that
  // is not finite means silence.
  const double level = std::isfinite(v) ? std::trunc(v * 10000) - 10000 : -10000;
  (void)basic_audio_->put_Volume(LONG(std::clamp(level, -10000.0, 0.0)));
  return true;
}

double ds_video_ctl::volume() const {
  LONG v = 0;
  if (!basic_audio_ || FAILED(basic_audio_->get_Volume(&v))) return 0;
  return (v + 10000) / 10000.0;
}

bool ds_video_ctl::set_balance(double b) {
  if (!basic_audio_) return false;
  // The range -1 to 1 maps to -10000 (left) to 10000 (right), so 0.25 gives 2500; a value that is
  // not finite centers the sound.
  const double level = std::isfinite(b) ? std::trunc(b * 10000) : 0;
  (void)basic_audio_->put_Balance(LONG(std::clamp(level, -10000.0, 10000.0)));
  return true;
}

double ds_video_ctl::balance() const {
  LONG b = 0;
  if (!basic_audio_ || FAILED(basic_audio_->get_Balance(&b))) return 0;
  return b / 10000.0;
}

void ds_video_ctl::on_started() {
  play_state_ = 1;
  notify_started();
}

void ds_video_ctl::on_stopped(int32_t reason) {
  // The notice goes out before play_state_ is reset, the reverse of on_started, so the state is
  // not yet 0 during the call.
  notify_stopped(reason);
  play_state_ = 0;
}

bool ds_video_ctl::on_format(int32_t format_code, const BITMAPINFOHEADER& header, bool rgb) {
  tool::cs_guard g(frame_lock_);
  header_ = header;
  row_size_ = std::abs(header.biWidth) * 4;
  format_code_ = format_code;
  rgb_ = rgb;
  // Both were made for the previous size and format; on_frame creates new ones with the next
  // sample.
  frame_ = nullptr;
  converter_ = nullptr;
  if (attached_ && view_ && element_) post_event(view_, element_, element_, EVT_VIDEO_READY, 1);
  return true;
}

bool ds_video_ctl::on_frame(const uint8_t* data, int64_t size) {
  tool::cs_guard g(frame_lock_);
  if (!view_ || !element_) return false;
  if (!frame_) {
    const int32_t w = std::abs(header_.biWidth), h = std::abs(header_.biHeight);
    // The size comes from the media, so it is checked against the image limits before a bitmap of
    // that size is allocated.
    if (!gool::image_limits::current().allows(w, h)) return false;
    frame_ = new gool::bitmap(w, h, false, false);
    converter_ = gool::color_space_converter::create(format_code_, w, h);
  }
  if (!gool::convert_from(*frame_, *converter_, data, size)) return false;
  // Bottom-up RGB frames (a positive height) are turned upright.
  if (rgb_ && header_.biHeight > 0) frame_->mirror_vertically();
  return true;
}

int32_t ds_video_ctl::step(view* v, element* el, uint32_t) {
  tool::handle<gool::bitmap> shown = frame();
  // The streaming thread changes the frame at its own pace; comparing generations repaints once
  // per new frame and not on every step.
  if (shown && shown->generation() != last_generation_seen_) {
    last_generation_seen_ = shown->generation();
    if (v && el) v->refresh_element(el);
  }
  // Reaching the end does not stop the renderer by itself. StopStreaming leads to OnStopStreaming,
  // where the end of stream still holds, so on_stopped gets VIDEO_STOP_ENDED.
  if (renderer_ && renderer_->IsEndOfStream()) renderer_->StopStreaming();
  return frame_period;
}

}  // namespace html::behavior
