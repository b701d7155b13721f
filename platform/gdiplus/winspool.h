#pragma once
// The print spooler stand-in: one printer, "Vorlix PDF", the default. Its
// device contexts draw at 600 dpi on the paper of their DEVMODEW (A4 unless
// the settings say otherwise, a quarter-inch unprintable margin) and write
// each document as a PDF file through cairo: to the DOCINFOW's output path
// when one is given, else into the output folder (a setting; the working
// folder by default) under the document's name with ".pdf".

#include <cstdint>
#include <string>

#include "platform/gdi32.h"
#include "platform/winspool_types.h"

inline constexpr char16_t pdf_printer_name[] = u"Vorlix PDF";

// The printers as PRINTER_INFO_2W records (level 2 only) in `buffer`;
// `needed` gets the size, FALSE with ERROR_INSUFFICIENT_BUFFER when it is
// too small.
BOOL EnumPrintersW(DWORD flags, LPWSTR name, DWORD level, BYTE* buffer, DWORD size, DWORD* needed, DWORD* returned);
// The default printer's name; `size` in characters with the terminator.
BOOL GetDefaultPrinterW(LPWSTR buffer, DWORD* size);
// The printer's default settings as a DEVMODEW; false for another name.
bool default_devmode(LPCWSTR printer, DEVMODEW& out);


// Where documents without an output path go; empty: the working folder.
void set_print_output_folder(const std::string& folder);
std::string print_output_folder();
// The file the last document of the process went to.
std::string last_printed_file();
// Takes the printer away (true) or brings it back: for the case of a
// printer that goes between listing and printing.
void set_pdf_printer_offline(bool offline);
// The paper of the settings in tenths of a millimetre, turned for
// landscape: A4 unless they say otherwise.
void devmode_paper(const DEVMODEW& dm, int& width, int& height);
// True for the PDF printer's name while it is there.
bool is_pdf_printer_online(LPCWSTR name);
// The file a document named `doc` goes to in the output folder (the name
// made safe: it cannot leave the folder).
std::string print_output_path(LPCWSTR doc);
// Records the file a document went to (see last_printed_file).
void note_printed_file(const std::string& path);

// The drawing surface of a printer DC's current page (a cairo surface),
// with the scale from device units to its units; null outside a page.
void* printer_page_surface(HDC dc, double& scale, int& width, int& height);
// Installs the driver behind CreateDCW for printers (once, idempotent).
void install_pdf_printer();
