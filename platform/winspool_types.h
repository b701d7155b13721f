#pragma once
// The records of the print spooler's interface: printer settings, device
// names and printer descriptions, and the signatures of the spooler
// functions that are bound when needed ("winspool.drv").

#include <cstdint>

#include "platform/win32_types.h"

struct DEVMODEW {
  WCHAR dmDeviceName[32];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  int16_t dmOrientation;  // 1 portrait, 2 landscape
  int16_t dmPaperSize;    // 9 A4, 1 letter
  int16_t dmPaperLength;  // tenths of a millimetre
  int16_t dmPaperWidth;
  int16_t dmScale;
  int16_t dmCopies;
  int16_t dmDefaultSource;
  int16_t dmPrintQuality;  // dots per inch
  int16_t dmColor;
  int16_t dmDuplex;
  int16_t dmYResolution;
};
inline constexpr DWORD DM_ORIENTATION = 0x1, DM_PAPERSIZE = 0x2, DM_PAPERLENGTH = 0x4, DM_PAPERWIDTH = 0x8,
                       DM_PRINTQUALITY = 0x400, DM_YRESOLUTION = 0x2000;

// Offsets in characters from the record's start.
struct DEVNAMES {
  WORD wDriverOffset;
  WORD wDeviceOffset;
  WORD wOutputOffset;
  WORD wDefault;
};

struct PRINTER_INFO_2W {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  DEVMODEW* pDevMode;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  void* pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
};
inline constexpr DWORD PRINTER_ENUM_LOCAL = 0x2, PRINTER_ENUM_CONNECTIONS = 0x4, PRINTER_ATTRIBUTE_SHARED = 0x8,
                       PRINTER_ATTRIBUTE_DEFAULT = 0x4;

using EnumPrintersW_fn = BOOL(DWORD flags, LPWSTR name, DWORD level, BYTE* buffer, DWORD size, DWORD* needed,
                              DWORD* returned);
using GetDefaultPrinterW_fn = BOOL(LPWSTR buffer, DWORD* size);
