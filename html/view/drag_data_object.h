#pragma once
// Drag-and-drop payloads as OLE data objects: the engine's items offered
// in the Windows formats a drop target asks for, and the reverse reading
// of a data object dropped on an engine window.

#include <cstdint>

#include "html/dom/clipboard_data.h"
#include "platform/drag_drop.h"
#include "tool/array.h"

namespace html {

// An IDataObject over clipboard items. Made with count 0: the drag source
// takes the first reference. Used on the UI thread only.
class drag_data_object final : public IDataObject {
 public:
  explicit drag_data_object(clipboard::data* items);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return ULONG(++count_); }
  ULONG Release() override;
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC* format) override;
  HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

  // The index of the listed format that answers `format`, or -1.
  int32_t find_format(const FORMATETC& format) const;
  const tool::array<FORMATETC>& formats() const { return formats_; }

 private:
  ~drag_data_object() = default;
  // The block of a listed format; DV_E_FORMATETC when the item it needs is
  // missing or the format is not served.
  HRESULT render(CLIPFORMAT format, HGLOBAL& out) const;
  void offer(UINT format);

  int32_t count_ = 0;
  tool::array<FORMATETC> formats_;
  tool::handle<clipboard::data> items_;
};

// The items a dropped data object carries: HTML, text (the wide form
// replacing the narrow one), a link with its caption, files and JSON.
tool::handle<clipboard::data> read_data_object(IDataObject* source);
// Text with '"', '&', '\'', '<', '>' as entities and other characters
// below 32 as decimal references.
tool::ustring escape_text(tool::wchars text);

}  // namespace html
