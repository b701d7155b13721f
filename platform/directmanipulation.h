/*
 * Declares the constants, identifiers and COM interfaces through which a window drives a gesture
 * recogniser; it holds no implementation. A manager is activated for a window and creates
 * viewports, and a viewport receives contacts and exposes the content whose transform follows the
 * gesture. Results travel back through handlers added to the viewport. The order of the virtual
 * methods fixes the call table, so callers and implementers must be built from the same
 * declarations.
 */
#pragma once
// The touch recogniser's interfaces, as far as the engine's windows use
// them. The stand-in system has no recogniser class: CoCreateInstance of
// the manager fails unless a test registers one.

#include "platform/com.h"
#include "platform/user32.h"

// {54E211B6-3650-4F75-8334-FA359598E1C5}
inline constexpr CLSID CLSID_DirectManipulationManager = {
    0x54E211B6, 0x3650, 0x4F75, {0x83, 0x34, 0xFA, 0x35, 0x95, 0x98, 0xE1, 0xC5}};
// {FBF5D3B4-70C7-4163-9322-5A6F660D6FBC}
inline constexpr IID IID_IDirectManipulationManager = {
    0xFBF5D3B4, 0x70C7, 0x4163, {0x93, 0x22, 0x5A, 0x6F, 0x66, 0x0D, 0x6F, 0xBC}};
// {28B85A3D-60A0-48BD-9BA1-5CE8D9EA3A6D}
inline constexpr IID IID_IDirectManipulationViewport = {
    0x28B85A3D, 0x60A0, 0x48BD, {0x9B, 0xA1, 0x5C, 0xE8, 0xD9, 0xEA, 0x3A, 0x6D}};
// {B89962CB-3D89-442B-BB58-5098FA0F9F16}
inline constexpr IID IID_IDirectManipulationContent = {
    0xB89962CB, 0x3D89, 0x442B, {0xBB, 0x58, 0x50, 0x98, 0xFA, 0x0F, 0x9F, 0x16}};
// {952121DA-D69F-45F9-B0F9-F23944321A6D}
inline constexpr IID IID_IDirectManipulationViewportEventHandler = {
    0x952121DA, 0xD69F, 0x45F9, {0xB0, 0xF9, 0xF2, 0x39, 0x44, 0x32, 0x1A, 0x6D}};
// {E43F45B8-42B4-403E-B1F2-273B8F510830}
inline constexpr IID IID_IDirectManipulationInteractionEventHandler = {
    0xE43F45B8, 0x42B4, 0x403E, {0xB1, 0xF2, 0x27, 0x3B, 0x8F, 0x51, 0x08, 0x30}};

// These are successive states, not bits, so compare them for equality.
enum DIRECTMANIPULATION_STATUS : int32_t {
  DIRECTMANIPULATION_BUILDING = 0,
  DIRECTMANIPULATION_ENABLED = 1,
  DIRECTMANIPULATION_DISABLED = 2,
  DIRECTMANIPULATION_RUNNING = 3,
  DIRECTMANIPULATION_INERTIA = 4,
  DIRECTMANIPULATION_READY = 5,
  DIRECTMANIPULATION_SUSPENDED = 6,
};
// The values are not contiguous, so they cannot serve as an array index.
enum DIRECTMANIPULATION_INTERACTION_TYPE : int32_t {
  DIRECTMANIPULATION_INTERACTION_BEGIN = 0,
  DIRECTMANIPULATION_INTERACTION_END = 100,
};
// Configuration bits and viewport options the windows use.
inline constexpr DWORD DIRECTMANIPULATION_CONFIGURATION_INTERACTION = 0x1,
                       DIRECTMANIPULATION_CONFIGURATION_TRANSLATION_X = 0x2,
                       DIRECTMANIPULATION_CONFIGURATION_TRANSLATION_Y = 0x4,
                       DIRECTMANIPULATION_CONFIGURATION_SCALING = 0x10,
                       DIRECTMANIPULATION_CONFIGURATION_RAILS_X = 0x100,
                       DIRECTMANIPULATION_CONFIGURATION_RAILS_Y = 0x200;
// Options combine with a bitwise or: both together are 0x14.
inline constexpr DWORD DIRECTMANIPULATION_VIEWPORT_OPTIONS_INPUT = 0x4,
                       DIRECTMANIPULATION_VIEWPORT_OPTIONS_DISABLEPIXELSNAPPING = 0x10;
// The message a touchpad contact first arrives with.
inline constexpr UINT DM_POINTERHITTEST = 0x250;
// Plain numbers, not flags: PT_PEN is 3, which has the bits of both PT_POINTER and PT_TOUCH, so a
// type must be tested with equality.
inline constexpr DWORD PT_POINTER = 1, PT_TOUCH = 2, PT_PEN = 3, PT_MOUSE = 4, PT_TOUCHPAD = 5;
// Already shifted into the high word (0x4 << 16), so it is tested against the whole wparam; the
// low word holds the pointer id.
inline constexpr WPARAM POINTER_MESSAGE_FLAG_INCONTACT = 0x40000;

struct IDirectManipulationContent : IUnknown {
  // Six floats: the content's 2-D transform.
  virtual HRESULT GetContentTransform(float* matrix, DWORD count) = 0;
  // Here too the count is in floats, not bytes.
  virtual HRESULT SyncContentTransform(const float* matrix, DWORD count) = 0;

 protected:
  // Protected and not virtual, so deleting through an interface pointer does not compile; an
  // object's lifetime ends through Release. The other interfaces follow the same pattern.
  ~IDirectManipulationContent() = default;
};

// Declared ahead because the handlers below take a viewport, while the viewport's own methods take
// a handler.
struct IDirectManipulationViewport;

struct IDirectManipulationViewportEventHandler : IUnknown {
  // The new state comes before the old one; both have the same type, so swapping them would
  // compile unnoticed.
  virtual HRESULT OnViewportStatusChanged(IDirectManipulationViewport* viewport, DIRECTMANIPULATION_STATUS current,
                                          DIRECTMANIPULATION_STATUS previous) = 0;
  virtual HRESULT OnViewportUpdated(IDirectManipulationViewport* viewport) = 0;
  virtual HRESULT OnContentUpdated(IDirectManipulationViewport* viewport, IDirectManipulationContent* content) = 0;

 protected:
  ~IDirectManipulationViewportEventHandler() = default;
};

// Separate from the viewport handler, which is the only type AddEventHandler accepts.
struct IDirectManipulationInteractionEventHandler : IUnknown {
  virtual HRESULT OnInteraction(IDirectManipulationViewport* viewport,
                                DIRECTMANIPULATION_INTERACTION_TYPE interaction) = 0;

 protected:
  ~IDirectManipulationInteractionEventHandler() = default;
};

struct IDirectManipulationViewport : IUnknown {
  virtual HRESULT Enable() = 0;
  virtual HRESULT SetContact(uint32_t pointer_id) = 0;
  // By COM convention the pointer returned in out carries a reference that the caller releases.
  virtual HRESULT GetPrimaryContent(REFIID iid, void** out) = 0;
  virtual HRESULT SetViewportOptions(DWORD options) = 0;
  // Takes the configuration bits combined: interaction with vertical translation is 0x1 | 0x4 =
  // 0x5.
  virtual HRESULT ActivateConfiguration(DWORD configuration) = 0;
  // Keep the cookie, since RemoveEventHandler identifies the handler by it and not by its pointer.
  virtual HRESULT AddEventHandler(HWND window, IDirectManipulationViewportEventHandler* handler, DWORD* cookie) = 0;
  virtual HRESULT RemoveEventHandler(DWORD cookie) = 0;
  virtual HRESULT Abandon() = 0;

 protected:
  ~IDirectManipulationViewport() = default;
};

struct IDirectManipulationManager : IUnknown {
  virtual HRESULT Activate(HWND window) = 0;
  virtual HRESULT Deactivate(HWND window) = 0;
  // Success and consumption are reported apart: the HRESULT tells whether the call worked, and
  // handled whether the message was taken.
  virtual HRESULT ProcessInput(const MSG* message, BOOL* handled) = 0;
  virtual HRESULT CreateViewport(void* frame_info, HWND window, REFIID iid, void** out) = 0;

 protected:
  ~IDirectManipulationManager() = default;
};
