#pragma once
// The print-ticket provider and the print-document package target of the
// spooler stand-in. The provider turns a printer's settings into a print
// ticket (an XML text naming the paper size in microns, the orientation and
// the copies); the package target, made through CoCreateInstance, writes a
// print job's pages as a PDF file into the output folder, as the printer's
// device contexts do. Both serve only the PDF printer while it is there.

#include "platform/com.h"
#include "platform/d2d/d2d1_print.h"
#include "platform/ole32.h"
#include "platform/winspool_types.h"

using HPTPROVIDER = void*;
inline constexpr int kPTJobScope = 2;

HRESULT PTOpenProvider(LPCWSTR printer, DWORD version, HPTPROVIDER* out);
// Writes the ticket of `devmode` (`size` bytes) into `ticket`.
HRESULT PTConvertDevModeToPrintTicket(HPTPROVIDER provider, ULONG size, DEVMODEW* devmode, int scope, IStream* ticket);
HRESULT PTCloseProvider(HPTPROVIDER provider);

// {348EF17D-6C81-4982-92B4-EE188A43867A}
inline constexpr CLSID CLSID_PrintDocumentPackageTargetFactory = {
    0x348EF17D, 0x6C81, 0x4982, {0x92, 0xB4, 0xEE, 0x18, 0x8A, 0x43, 0x86, 0x7A}};
// {D2959BF7-B31B-4A3D-9600-712EB1335BA4}
inline constexpr IID IID_IPrintDocumentPackageTargetFactory = {
    0xD2959BF7, 0xB31B, 0x4A3D, {0x96, 0x00, 0x71, 0x2E, 0xB1, 0x33, 0x5B, 0xA4}};

struct IPrintDocumentPackageTargetFactory : IUnknown {
  // A document target for a job on `printer`: E_INVALIDARG for another
  // printer or one that went away, or without a ticket. The job's output
  // stream is not supported here (E_NOTIMPL).
  virtual HRESULT CreateDocumentPackageTargetForPrintJob(LPCWSTR printer, LPCWSTR job_name, IStream* job_output,
                                                         IStream* job_print_ticket,
                                                         tool::handle<d2d1::print_document_target>& out) = 0;

 protected:
  ~IPrintDocumentPackageTargetFactory() = default;
};

// Registers the factory class and the provider's exports of "prntvpt.dll"
// (once; install_pdf_printer calls it).
void install_print_package();
