/*
 * Declares COM-style interfaces for spell checking and for shell images. A factory makes a checker
 * for a language; Check yields an enumerator of errors, each giving a range in the text and the
 * action to take, while Suggest yields an enumerator of strings. Results come back through out
 * parameters, and the HRESULT tells whether they count.
 */
#pragma once

// The system spell-checking and shell-image interfaces under the Windows
// names. Neither class exists on this platform: CoCreateInstance of the
// factory fails and SHCreateItemFromParsingName answers E_NOTIMPL until a
// test registers a fake.

#include <functional>

#include "platform/ole32.h"

// {7AB36653-1796-484B-BDFA-E74F1DB7C1DC}
inline constexpr CLSID CLSID_SpellCheckerFactory = {
    0x7AB36653, 0x1796, 0x484B, {0xBD, 0xFA, 0xE7, 0x4F, 0x1D, 0xB7, 0xC1, 0xDC}};
// {8E018A9D-2415-4677-BF08-794EA61F94BB}
inline constexpr IID IID_ISpellCheckerFactory = {
    0x8E018A9D, 0x2415, 0x4677, {0xBF, 0x08, 0x79, 0x4E, 0xA6, 0x1F, 0x94, 0xBB}};
// {BCC18B79-BA16-442F-80C4-8A59C30C463B}
inline constexpr IID IID_IShellItemImageFactory = {
    0xBCC18B79, 0xBA16, 0x442F, {0x80, 0xC4, 0x8A, 0x59, 0xC3, 0x0C, 0x46, 0x3B}};

// The action decides the next call: REPLACE goes with get_Replacement on the error,
// GET_SUGGESTIONS with Suggest on the checker.
enum CORRECTIVE_ACTION { CORRECTIVE_ACTION_NONE = 0, CORRECTIVE_ACTION_GET_SUGGESTIONS = 1,
                         CORRECTIVE_ACTION_REPLACE = 2, CORRECTIVE_ACTION_DELETE = 3 };

struct IEnumString : IUnknown {
  virtual HRESULT Next(ULONG count, LPOLESTR* out, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumString** out) = 0;

 protected:
  // Protected and non-virtual, here and in the interfaces below: delete through an interface
  // pointer does not compile, so holders let go through Release.
  ~IEnumString() = default;
};

struct ISpellingError : IUnknown {
  virtual HRESULT get_StartIndex(ULONG* out) = 0;
  virtual HRESULT get_Length(ULONG* out) = 0;
  virtual HRESULT get_CorrectiveAction(CORRECTIVE_ACTION* out) = 0;
  virtual HRESULT get_Replacement(LPWSTR* out) = 0;

 protected:
  ~ISpellingError() = default;
};

struct IEnumSpellingError : IUnknown {
  virtual HRESULT Next(ISpellingError** out) = 0;

 protected:
  ~IEnumSpellingError() = default;
};

struct ISpellChecker : IUnknown {
  virtual HRESULT Check(LPCWSTR text, IEnumSpellingError** out) = 0;
  virtual HRESULT Suggest(LPCWSTR word, IEnumString** out) = 0;

 protected:
  ~ISpellChecker() = default;
};

struct ISpellCheckerFactory : IUnknown {
  virtual HRESULT IsSupported(LPCWSTR language, BOOL* out) = 0;
  virtual HRESULT CreateSpellChecker(LPCWSTR language, ISpellChecker** out) = 0;

 protected:
  ~ISpellCheckerFactory() = default;
};

// SIIGBF_RESIZETOFIT is zero, the absence of other flags, so it cannot be tested with a bitwise
// and.
inline constexpr int SIIGBF_RESIZETOFIT = 0, SIIGBF_ICONONLY = 4;
struct IShellItemImageFactory : IUnknown {
  virtual HRESULT GetImage(SIZE size, int flags, HBITMAP* out) = 0;

 protected:
  ~IShellItemImageFactory() = default;
};

// The registered maker receives path, iid and out; its signature has no place for bind_context.
HRESULT SHCreateItemFromParsingName(LPCWSTR path, void* bind_context, REFIID iid, void** out);

namespace platform {

// What SHCreateItemFromParsingName does (null: E_NOTIMPL, no shell).
using shell_item_maker = std::function<HRESULT(LPCWSTR path, REFIID iid, void** out)>;
// An empty function brings back E_NOTIMPL. Whatever the maker captures must outlive its
// registration.
void set_shell_item_maker(shell_item_maker maker);

}  // namespace platform
