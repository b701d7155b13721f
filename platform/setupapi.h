#pragma once

// The device-installation interface under the Windows names, as far as the
// keyboard check needs it: the present devices of a class and their ids.
// The device list is the stand-in's, set by tests (one ACPI keyboard by
// default).

#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/win32_types.h"

using HDEVINFO = HANDLE;
using DEVINST = DWORD;
struct SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DEVINST DevInst;
  uintptr_t Reserved;
};
inline constexpr DWORD DIGCF_PRESENT = 0x2;

HDEVINFO SetupDiGetClassDevsW(const GUID* class_guid, LPCWSTR enumerator, HWND parent, DWORD flags);
BOOL SetupDiEnumDeviceInfo(HDEVINFO devices, DWORD index, SP_DEVINFO_DATA* out);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO devices);
// 0 (CR_SUCCESS) with the device's instance id; 0x1A (CR_BUFFER_SMALL)
// when it does not fit.
DWORD CM_Get_Device_IDW(DEVINST device, LPWSTR buffer, ULONG length, ULONG flags);

namespace platform {

// The keyboards the device list holds, by instance id.
void set_keyboard_devices(std::vector<std::u16string> ids);

}  // namespace platform
