/*
 * Simulates the input method manager in memory, with the window handle itself cast to serve as the
 * context handle. ImmGetContext makes a window's record if it has none; set_ime_composition fills
 * in a composition, ImmGetCompositionStringW reads it back and ImmNotifyIME ends it. Candidate
 * forms go in through ImmSetCandidateWindow and come out through candidate_window_of. One mutex
 * covers the shared maps. Taking a context away only sets a flag, so the record is still there
 * when it is given back.
 */
#include "platform/imm32.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/user32.h"
#include "platform/user32_internal.h"

namespace platform {
namespace {

// One input context per window, made with it; a window whose context was
// taken away (ImmAssociateContextEx with none) gets null until given the
// default again.
struct context_record {
  ime_composition composition;
  CANDIDATEFORM candidates[2] = {};
};

struct ime_state {
  std::mutex lock;
  std::map<HWND, context_record> contexts;
  std::map<HWND, bool> detached;
  bool layout_is_ime = false;
};
ime_state& state() {
  static auto* s = new ime_state;
  return *s;
}

HIMC handle_of(HWND hwnd) { return reinterpret_cast<HIMC>(hwnd); }
HWND window_of(HIMC context) { return reinterpret_cast<HWND>(context); }

// Without a buffer or with size 0 it answers the full byte count, so callers can ask first and
// copy later. Otherwise it copies what fits, with no terminator: 6 bytes into a buffer of 4 copies
// and answers 4.
LONG copy_out(const void* data, size_t bytes, void* buffer, DWORD size) {
  if (!buffer || size == 0) return LONG(bytes);
  const size_t n = std::min<size_t>(bytes, size);
  std::memcpy(buffer, data, n);
  return LONG(n);
}

}  // namespace

void set_ime_composition(HWND hwnd, const ime_composition& composition) {
  std::lock_guard guard(state().lock);
  state().contexts[hwnd].composition = composition;
}

void set_ime_layout(bool is_ime) {
  std::lock_guard guard(state().lock);
  state().layout_is_ime = is_ime;
}

bool candidate_window_of(HWND hwnd, DWORD index, CANDIDATEFORM& out) {
  std::lock_guard guard(state().lock);
  auto it = state().contexts.find(hwnd);
  if (it == state().contexts.end() || index > 1) return false;
  out = it->second.candidates[index];
  // A style of 0 means no form, as in a fresh record, so a window can clear its form by setting
  // one with that style.
  return out.dwStyle != 0;
}

}  // namespace platform

using namespace platform;

HIMC ImmGetContext(HWND hwnd) {
  if (!IsWindow(hwnd)) return nullptr;
  std::lock_guard guard(state().lock);
  if (state().detached[hwnd]) return nullptr;
  (void)state().contexts[hwnd];
  return handle_of(hwnd);
}

BOOL ImmReleaseContext(HWND, HIMC) { return TRUE; }

BOOL ImmAssociateContextEx(HWND hwnd, HIMC context, DWORD flags) {
  if (!IsWindow(hwnd)) return FALSE;
  std::lock_guard guard(state().lock);
  // Only the default context exists: IACE_DEFAULT gives it back, none takes it away.
  state().detached[hwnd] = !(flags & IACE_DEFAULT) && !context;
  record_call("ImmAssociateContextEx", reinterpret_cast<uintptr_t>(hwnd), reinterpret_cast<uintptr_t>(context), flags);
  return TRUE;
}

LONG ImmGetCompositionStringW(HIMC context, DWORD index, void* buffer, DWORD size) {
  std::lock_guard guard(state().lock);
  auto it = state().contexts.find(window_of(context));
  if (!context || it == state().contexts.end()) return IMM_ERROR_GENERAL;
  const ime_composition& c = it->second.composition;
  switch (index) {
    case GCS_COMPSTR: return copy_out(c.text.data(), c.text.size() * 2, buffer, size);
    case GCS_RESULTSTR: return copy_out(c.result.data(), c.result.size() * 2, buffer, size);
    case GCS_COMPATTR: return copy_out(c.attributes.data(), c.attributes.size(), buffer, size);
    case GCS_CURSORPOS: return c.cursor;
    default: return IMM_ERROR_GENERAL;
  }
}

BOOL ImmSetCandidateWindow(HIMC context, CANDIDATEFORM* form) {
  // The index picks one of two array slots and must be checked before it is used below.
  if (!context || !form || form->dwIndex > 1) return FALSE;
  std::lock_guard guard(state().lock);
  state().contexts[window_of(context)].candidates[form->dwIndex] = *form;
  return TRUE;
}

BOOL ImmSetCompositionWindow(HIMC context, COMPOSITIONFORM*) { return context ? TRUE : FALSE; }

BOOL ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD value) {
  if (!context) return FALSE;
  record_call("ImmNotifyIME", action, index, value);
  std::lock_guard guard(state().lock);
  ime_composition& c = state().contexts[window_of(context)].composition;
  if (action == NI_COMPOSITIONSTR && (index == CPS_COMPLETE || index == CPS_CANCEL)) {
    // Completing keeps the text as the result before it is cleared; cancelling drops it and leaves
    // an earlier result alone.
    if (index == CPS_COMPLETE) c.result = c.text;
    c.text.clear();
    c.attributes.clear();
    c.cursor = 0;
  }
  return TRUE;
}

BOOL ImmIsIME(void*) {
  std::lock_guard guard(state().lock);
  return state().layout_is_ime ? TRUE : FALSE;
}
