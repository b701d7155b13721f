/*
 * Answers device enumeration from one in-memory list of keyboard ids, guarded by its own mutex. A
 * caller gets the fixed list handle, walks indexes from 0 until FALSE, and passes each DevInst to
 * CM_Get_Device_IDW for the id text. The handle holds no snapshot, so replacing the list mid-walk
 * changes what later calls see.
 */
#include "platform/setupapi.h"

#include <cstring>
#include <mutex>

namespace platform {
namespace {

struct device_list {
  std::mutex lock;
  std::vector<std::u16string> keyboards{u"ACPI\\PNP0303\\0"};
};
device_list& devices() {
  static auto* d = new device_list;
  return *d;
}
// A device list handle: any non-invalid value; the ids are read at
// enumeration time.
HDEVINFO const list_handle = reinterpret_cast<HDEVINFO>(uintptr_t(0x5E7));

}  // namespace

void set_keyboard_devices(std::vector<std::u16string> ids) {
  std::lock_guard guard(devices().lock);
  devices().keyboards = std::move(ids);
}

}  // namespace platform

using namespace platform;

HDEVINFO SetupDiGetClassDevsW(const GUID* class_guid, LPCWSTR, HWND, DWORD) {
  return class_guid ? list_handle : INVALID_HANDLE_VALUE;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO list, DWORD index, SP_DEVINFO_DATA* out) {
  if (list != list_handle || !out || out->cbSize != sizeof(SP_DEVINFO_DATA)) return FALSE;
  std::lock_guard guard(devices().lock);
  if (index >= devices().keyboards.size()) return FALSE;
  // One above the index, so 0 is never a device; CM_Get_Device_IDW subtracts it again.
  out->DevInst = index + 1;
  return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO list) { return list == list_handle ? TRUE : FALSE; }

DWORD CM_Get_Device_IDW(DEVINST device, LPWSTR buffer, ULONG length, ULONG) {
  std::lock_guard guard(devices().lock);
  if (device == 0 || device > devices().keyboards.size() || !buffer) return 0x5;  // CR_INVALID_DEVINST
  const std::u16string& id = devices().keyboards[device - 1];
  // The length counts UTF-16 units with the terminator: the default id has 14 characters, so it
  // needs 15.
  if (id.size() + 1 > length) return 0x1A;
  std::memcpy(buffer, id.c_str(), (id.size() + 1) * 2);
  return 0;
}
