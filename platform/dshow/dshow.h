#pragma once
// The least of DirectShow that the video player uses, over GStreamer: the
// filter graph object (a registered COM class) with its control, audio and
// seeking interfaces, media types and samples, and the renderer base
// class. The graph is a playbin whose video sink hands decoded frames in
// the nine uncompressed formats to the renderer added to the graph; audio
// goes to the system output.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/com.h"
#include "platform/gdi32.h"
#include "platform/ole32.h"

using REFERENCE_TIME = int64_t;  // 100-nanosecond units

// {E436EBB3-524F-11CE-9F53-0020AF0BA770}
inline constexpr CLSID CLSID_FilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IFilterGraph = {0x56A8689F, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IFilterGraph2 = {0x36B73882, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
inline constexpr IID IID_IMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBasicAudio = {0x56A868B3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaSeeking = {0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
inline constexpr IID IID_IQualProp = {0x1BD0ECB0, 0xF8E2, 0x11CE, {0xAA, 0xC6, 0x00, 0x20, 0xAF, 0x0B, 0x99, 0xA3}};
inline constexpr IID IID_IBaseFilter = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

inline constexpr GUID MEDIATYPE_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIATYPE_Stream = {0xE436EB83, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID FORMAT_VideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID FORMAT_VideoInfo2 = {0xF72A76A0, 0xEB0A, 0x11D0, {0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = {0x7B785574, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};

// The video subtypes: a FOURCC in the first word, the rest fixed; the RGB
// subtypes have their own first words.
constexpr GUID fourcc_subtype(uint32_t fourcc) {
  return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
constexpr uint32_t make_fourcc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
inline constexpr GUID MEDIASUBTYPE_YV12 = fourcc_subtype(make_fourcc('Y', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_I420 = fourcc_subtype(make_fourcc('I', '4', '2', '0'));
inline constexpr GUID MEDIASUBTYPE_IYUV = fourcc_subtype(make_fourcc('I', 'Y', 'U', 'V'));
inline constexpr GUID MEDIASUBTYPE_NV12 = fourcc_subtype(make_fourcc('N', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_YUY2 = fourcc_subtype(make_fourcc('Y', 'U', 'Y', '2'));
inline constexpr GUID MEDIASUBTYPE_RGB565 = {0xE436EB7B, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB555 = {0xE436EB7C, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

inline constexpr DWORD AM_SEEKING_NoPositioning = 0, AM_SEEKING_AbsolutePositioning = 1;

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;
};

// The format blocks: the bitmap header sits at byte 48 (VIDEOINFOHEADER)
// and at byte 72 (VIDEOINFOHEADER2).
inline constexpr ULONG video_info_header_offset = 48;
inline constexpr ULONG video_info2_header_offset = 72;

struct IBaseFilter : IUnknown {
 protected:
  ~IBaseFilter() = default;
};

struct IFilterGraph : IUnknown {
  virtual HRESULT AddFilter(IBaseFilter* filter, const OLECHAR* name) = 0;

 protected:
  ~IFilterGraph() = default;
};

struct IFilterGraph2 : IFilterGraph {
 protected:
  ~IFilterGraph2() = default;
};

struct IMediaControl : IUnknown {
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT RenderFile(BSTR file) = 0;

 protected:
  ~IMediaControl() = default;
};

// Volume in hundredths of a decibel (-10000..0), balance -10000..10000.
struct IBasicAudio : IUnknown {
  virtual HRESULT put_Volume(LONG volume) = 0;
  virtual HRESULT get_Volume(LONG* volume) = 0;
  virtual HRESULT put_Balance(LONG balance) = 0;
  virtual HRESULT get_Balance(LONG* balance) = 0;

 protected:
  ~IBasicAudio() = default;
};

// Positions in 100-ns media time (the only time format).
struct IMediaSeeking : IUnknown {
  virtual HRESULT GetDuration(REFERENCE_TIME* duration) = 0;
  virtual HRESULT GetCurrentPosition(REFERENCE_TIME* position) = 0;
  virtual HRESULT SetPositions(REFERENCE_TIME* current, DWORD current_flags, REFERENCE_TIME* stop, DWORD stop_flags) = 0;
  virtual HRESULT ConvertTimeFormat(REFERENCE_TIME* target, const GUID* target_format, REFERENCE_TIME source,
                                    const GUID* source_format) = 0;

 protected:
  ~IMediaSeeking() = default;
};

struct IQualProp : IUnknown {
  virtual HRESULT get_FramesDrawn(int* frames) = 0;

 protected:
  ~IQualProp() = default;
};

struct IMediaSample : IUnknown {
  virtual HRESULT GetPointer(BYTE** data) = 0;
  virtual LONG GetSize() = 0;

 protected:
  ~IMediaSample() = default;
};

// The renderer base: the graph offers it each format and each frame. A
// derived renderer answers CheckMediaType and SetMediaType and renders
// samples; the streaming callbacks run on the graph's streaming thread.
class CBaseVideoRenderer : public IBaseFilter, public IQualProp {
 public:
  CBaseVideoRenderer() = default;
  CBaseVideoRenderer(const CBaseVideoRenderer&) = delete;
  CBaseVideoRenderer& operator=(const CBaseVideoRenderer&) = delete;

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return ULONG(count_.fetch_add(1) + 1); }
  ULONG Release() override;
  HRESULT get_FramesDrawn(int* frames) override;

  virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
  virtual HRESULT OnStartStreaming() { return S_OK; }
  virtual HRESULT OnStopStreaming() { return S_OK; }

  // Starts streaming once (OnStartStreaming); stops once (OnStopStreaming).
  HRESULT StartStreaming();
  HRESULT StopStreaming();
  bool IsStreaming() const { return streaming_.load(); }
  bool IsEndOfStream() const { return end_of_stream_.load(); }
  void SetEndOfStream(bool on) { end_of_stream_.store(on); }
  void CountFrame() { frames_.fetch_add(1); }

  std::recursive_mutex interface_lock;

 protected:
  virtual ~CBaseVideoRenderer() = default;

 private:
  std::atomic<int32_t> count_{1};
  std::atomic<bool> streaming_{false};
  std::atomic<bool> end_of_stream_{false};
  std::atomic<int32_t> frames_{0};
  std::mutex streaming_lock_;
};

namespace platform {

// Registers the filter graph class (CLSID_FilterGraph) with the COM class
// registry and initialises GStreamer; false when GStreamer cannot start.
bool install_dshow();

}  // namespace platform
