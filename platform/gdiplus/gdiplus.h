#pragma once
// The flat 2-D drawing interface of the alternative back-end, over cairo:
// graphics over bitmaps, device contexts (memory, window and printer) and
// windows; solid, linear, elliptic path-gradient and texture brushes; pens;
// paths; saved states and containers; image drawing with an alpha matrix;
// glyph strings drawn from a font's face. Pixels are premultiplied 32-bit
// B, G, R, A words, as the engine keeps them.
//
// Every object remembers the last failing status of a call made on it;
// calls go on after a failure and answer its status. NaN and infinite
// coordinates draw nothing.

#include <cstdint>
#include <vector>

#include "platform/gdi32.h"
#include "platform/win32_types.h"

enum GpStatus : int32_t {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
};

using ARGB = uint32_t;
using GraphicsState = uint32_t;
using GraphicsContainer = uint32_t;
using PixelFormat = int32_t;
inline constexpr PixelFormat PixelFormat32bppRGB = 0x00022009, PixelFormat32bppARGB = 0x0026200A,
                             PixelFormat32bppPARGB = 0x000E200B;

enum FillMode : int32_t { FillModeAlternate = 0, FillModeWinding = 1 };
enum CombineMode : int32_t { CombineModeReplace = 0, CombineModeIntersect = 1 };
enum MatrixOrder : int32_t { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
enum SmoothingMode : int32_t {
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4,
};
enum WrapMode : int32_t { WrapModeTile = 0, WrapModeClamp = 4 };
enum LineCap : int32_t { LineCapFlat = 0, LineCapSquare = 1, LineCapRound = 2, LineCapTriangle = 3 };
enum LineJoin : int32_t { LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2, LineJoinMiterClipped = 3 };
enum DashStyle : int32_t { DashStyleSolid = 0, DashStyleDash, DashStyleDot, DashStyleDashDot, DashStyleDashDotDot, DashStyleCustom };
enum InterpolationMode : int32_t { InterpolationModeBilinear = 3, InterpolationModeHighQuality = 2, InterpolationModeNearestNeighbor = 5 };
enum CoordinateSpace : int32_t { CoordinateSpaceWorld = 0, CoordinateSpacePage = 1, CoordinateSpaceDevice = 2 };

struct GpPointF {
  float X, Y;
};
struct GpRectF {
  float X, Y, Width, Height;
};
struct GpRect {
  int32_t X, Y, Width, Height;
};
// A 5 x 5 colour matrix; only the alpha scale (row 3, column 3) is used.
struct ColorMatrix {
  float m[5][5];
};

struct GpObject {
  GpStatus last_status = Ok;
  GpStatus keep(GpStatus s) {
    if (s != Ok) last_status = s;
    return s;
  }
};

// 3 x 2 affine matrix, (m11, m12, m21, m22, dx, dy).
struct GpMatrix : GpObject {
  float m[6] = {1, 0, 0, 1, 0, 0};
};

struct GpPath;
struct GpBitmap;
struct GpBrush;
struct GpPen;
struct GpGraphics;
struct GpFont;
struct GpImageAttributes;
struct GdiplusStartupInput {
  uint32_t GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};

GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void* output);
void GdiplusShutdown(ULONG_PTR token);
// Objects live while started; false before GdiplusStartup and after the
// last shutdown.
bool GdiplusStarted();

// ---- bitmaps ----
// Over `scan0` (not owned, rows of `stride` bytes) or, with no memory, a
// zeroed buffer of its own. 32-bit formats only.
GpStatus GdipCreateBitmapFromScan0(int width, int height, int stride, PixelFormat format, uint8_t* scan0,
                                   GpBitmap** out);
GpStatus GdipCreateBitmapFromGraphics(int width, int height, GpGraphics* target, GpBitmap** out);
GpStatus GdipDisposeImage(GpBitmap* image);
GpStatus GdipGetImageWidth(GpBitmap* image, uint32_t* out);
GpStatus GdipGetImageHeight(GpBitmap* image, uint32_t* out);
GpStatus GdipGetImagePixelFormat(GpBitmap* image, PixelFormat* out);
// The pixel rows as they are (premultiplied B, G, R, A) and their stride.
GpStatus GdipBitmapGetBits(GpBitmap* image, uint8_t** bits, int* stride);
// A 32-bit GDI section with the bitmap's pixels.
GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* image, HBITMAP* out, ARGB background);

// ---- graphics ----
GpStatus GdipGetImageGraphicsContext(GpBitmap* image, GpGraphics** out);
GpStatus GdipCreateFromHDC(HDC dc, GpGraphics** out);
GpStatus GdipCreateFromHWND(HWND hwnd, GpGraphics** out);
GpStatus GdipDeleteGraphics(GpGraphics* g);
GpStatus GdipGraphicsClear(GpGraphics* g, ARGB color);
GpStatus GdipSetSmoothingMode(GpGraphics* g, SmoothingMode mode);
GpStatus GdipGetSmoothingMode(GpGraphics* g, SmoothingMode* mode);
GpStatus GdipSetInterpolationMode(GpGraphics* g, InterpolationMode mode);
GpStatus GdipSetPageUnitPixel(GpGraphics* g);
GpStatus GdipSaveGraphics(GpGraphics* g, GraphicsState* state);
GpStatus GdipRestoreGraphics(GpGraphics* g, GraphicsState state);
GpStatus GdipBeginContainer2(GpGraphics* g, GraphicsContainer* state);
GpStatus GdipEndContainer(GpGraphics* g, GraphicsContainer state);
GpStatus GdipGetWorldTransform(GpGraphics* g, GpMatrix* out);
GpStatus GdipSetWorldTransform(GpGraphics* g, const GpMatrix* m);
GpStatus GdipMultiplyWorldTransform(GpGraphics* g, const GpMatrix* m, MatrixOrder order);
GpStatus GdipTranslateWorldTransform(GpGraphics* g, float dx, float dy, MatrixOrder order);
GpStatus GdipTransformPoints(GpGraphics* g, CoordinateSpace to, CoordinateSpace from, GpPointF* points, int count);
GpStatus GdipSetClipRectI(GpGraphics* g, int x, int y, int width, int height, CombineMode mode);
GpStatus GdipSetClipRect(GpGraphics* g, float x, float y, float width, float height, CombineMode mode);
GpStatus GdipSetClipPath(GpGraphics* g, GpPath* path, CombineMode mode);
GpStatus GdipGetClipBoundsI(GpGraphics* g, GpRect* out);

GpStatus GdipFillRectangleI(GpGraphics* g, GpBrush* b, int x, int y, int width, int height);
GpStatus GdipFillRectanglesI(GpGraphics* g, GpBrush* b, const GpRect* rects, int count);
GpStatus GdipFillRectangle(GpGraphics* g, GpBrush* b, float x, float y, float width, float height);
GpStatus GdipDrawRectangle(GpGraphics* g, GpPen* p, float x, float y, float width, float height);
GpStatus GdipFillEllipse(GpGraphics* g, GpBrush* b, float x, float y, float width, float height);
GpStatus GdipDrawEllipse(GpGraphics* g, GpPen* p, float x, float y, float width, float height);
GpStatus GdipFillPie(GpGraphics* g, GpBrush* b, float x, float y, float width, float height, float start,
                     float sweep);
GpStatus GdipDrawPie(GpGraphics* g, GpPen* p, float x, float y, float width, float height, float start,
                     float sweep);
GpStatus GdipDrawArc(GpGraphics* g, GpPen* p, float x, float y, float width, float height, float start,
                     float sweep);
GpStatus GdipDrawLine(GpGraphics* g, GpPen* p, float x1, float y1, float x2, float y2);
GpStatus GdipFillPath(GpGraphics* g, GpBrush* b, GpPath* path);
GpStatus GdipDrawPath(GpGraphics* g, GpPen* p, GpPath* path);
// Source rectangle in pixels to the destination; the attributes' alpha
// scale applies (none: opaque).
GpStatus GdipDrawImageRectRect(GpGraphics* g, GpBitmap* image, float dx, float dy, float dw, float dh, float sx,
                               float sy, float sw, float sh, const GpImageAttributes* attributes);
GpStatus GdipDrawImageI(GpGraphics* g, GpBitmap* image, int x, int y);
// Glyph indices at explicit positions (flags 0: positions given per glyph).
GpStatus GdipDrawDriverString(GpGraphics* g, const uint16_t* glyphs, int count, GpFont* font, GpBrush* brush,
                              const GpPointF* positions, int flags, const GpMatrix* matrix);

// ---- image attributes ----
GpStatus GdipCreateImageAttributes(GpImageAttributes** out);
GpStatus GdipSetImageAttributesColorMatrix(GpImageAttributes* a, const ColorMatrix* matrix);
GpStatus GdipDisposeImageAttributes(GpImageAttributes* a);

// ---- brushes ----
GpStatus GdipCreateSolidFill(ARGB color, GpBrush** out);
GpStatus GdipGetSolidFillColor(GpBrush* b, ARGB* out);
// A linear gradient along the line from p1 to p2.
GpStatus GdipCreateLineBrush(const GpPointF* p1, const GpPointF* p2, ARGB c1, ARGB c2, WrapMode wrap,
                             GpBrush** out);
// A path gradient over an ellipse's polygon: the surround colour at the
// edge, the centre colour at the centre point.
GpStatus GdipCreatePathGradientEllipse(float cx, float cy, float rx, float ry, GpBrush** out);
GpStatus GdipSetPathGradientCenterPoint(GpBrush* b, const GpPointF* centre);
// Colours at positions 0..1 along the gradient (for a path gradient 0 is
// the edge and 1 the centre).
GpStatus GdipSetPresetBlend(GpBrush* b, const ARGB* colors, const float* positions, int count);
GpStatus GdipSetBrushTransform(GpBrush* b, const GpMatrix* m);
GpStatus GdipMultiplyBrushTransform(GpBrush* b, const GpMatrix* m, MatrixOrder order);
GpStatus GdipCreateTexture(GpBitmap* image, WrapMode wrap, GpBrush** out);
GpStatus GdipDeleteBrush(GpBrush* b);

// ---- pens ----
GpStatus GdipCreatePen1(ARGB color, float width, GpPen** out);
GpStatus GdipCreatePen2(GpBrush* b, float width, GpPen** out);
GpStatus GdipSetPenLineCap(GpPen* p, LineCap start, LineCap end);
GpStatus GdipSetPenLineJoin(GpPen* p, LineJoin join);
GpStatus GdipSetPenMiterLimit(GpPen* p, float limit);
GpStatus GdipSetPenDashStyle(GpPen* p, DashStyle style);
// Lengths in pen widths.
GpStatus GdipSetPenDashArray(GpPen* p, const float* lengths, int count);
GpStatus GdipSetPenDashOffset(GpPen* p, float offset);
GpStatus GdipDeletePen(GpPen* p);

// ---- paths ----
GpStatus GdipCreatePath(FillMode mode, GpPath** out);
GpStatus GdipClonePath(GpPath* p, GpPath** out);
GpStatus GdipDeletePath(GpPath* p);
GpStatus GdipResetPath(GpPath* p);
GpStatus GdipStartPathFigure(GpPath* p);
GpStatus GdipClosePathFigure(GpPath* p);
GpStatus GdipSetPathFillMode(GpPath* p, FillMode mode);
GpStatus GdipGetPathFillMode(GpPath* p, FillMode* mode);
GpStatus GdipAddPathLine(GpPath* p, float x1, float y1, float x2, float y2);
GpStatus GdipAddPathBezier(GpPath* p, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4);
// Angles in degrees, clockwise from the x axis (y grows downwards).
GpStatus GdipAddPathArc(GpPath* p, float x, float y, float width, float height, float start, float sweep);
GpStatus GdipAddPathRectangle(GpPath* p, float x, float y, float width, float height);
GpStatus GdipAddPathEllipse(GpPath* p, float x, float y, float width, float height);
GpStatus GdipIsVisiblePathPoint(GpPath* p, float x, float y, GpGraphics* g, BOOL* out);
GpStatus GdipGetPathWorldBounds(GpPath* p, GpRectF* out, const GpMatrix* m, const GpPen* pen);
int GdipGetPointCount(GpPath* p);

// ---- fonts ----
GpStatus GdipCreateFontFromLogfontW(HDC dc, const LOGFONTW* logfont, GpFont** out);
GpStatus GdipCreateFontFromDC(HDC dc, GpFont** out);
GpStatus GdipDeleteFont(GpFont* f);
// The em size in pixels.
GpStatus GdipGetFontSize(GpFont* f, float* out);
// Design units: the em height, cell ascent and line spacing of the family.
GpStatus GdipGetFontDesignMetrics(GpFont* f, uint16_t* em_height, uint16_t* cell_ascent, uint16_t* line_spacing);
