#include "render/map_layers.h"

#include "base/angles.h"
#include "base/resources.h"
#include "base/services.h"
#include "controls/modes.h"
#include "mapdata/polyline_set.h"
#include "nav/gps_unit.h"
#include "nav/markers.h"
#include "render/screen.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A 3 x 3 marker outline around a point given in degrees from the aircraft.
struct MarkerBox {
    int32_t left, top, right, bottom;
    // Boxes are drawn only well inside the map.
    bool OnMap() const { return left > 20 && right < 180 && top > 20 && bottom < 128; }
};

// Where the markers of a frame land: the map scale and the centre, read once for a whole list (the
// drawing calls in between could change them, for all the compiler knows).
struct MarkerPlacement {
    double scale = PixelsPerDegree;
    double centreX = ScreenCentreX;
    double centreY = ScreenCentreY;

    MarkerBox BoxAt(const MapMarker& marker) const {
        const int32_t left = TruncateToPixel(scale * marker.east + centreX) - 1;
        const int32_t top = TruncateToPixel(scale * marker.south + centreY) - 1;
        return {left, top, left + 2, top + 2};
    }
};

// Starts or continues a selection run while one is due: one slice per call.
void AdvanceSelection(PolylineSet& set, int32_t& pending, double& progress) {
    if (!pending) return;
    progress = set.SelectSlice(ViewSouthWest, ViewNorthEast, progress);
    if (progress == double(set.sliceCount)) {
        pending = 0;
        progress = 0;
    }
}

// The part of the surface that shows the present window: pixels outside it are left alone.
struct WindowView {
    DrawSurface surface;
    int32_t left, top; // where the view starts on the whole surface
};

WindowView ViewOfWindow(const DrawSurface& surface) {
    const double scale = PixelsPerDegree;
    const int32_t left =
        std::max(0, TruncateToPixel((ViewSouthWest.longitude - ViewCentreLon) * scale) + ScreenCentreX);
    const int32_t right =
        std::min(surface.width - 1,
                 TruncateToPixel((ViewNorthEast.longitude - ViewCentreLon) * scale) + ScreenCentreX);
    const int32_t top =
        std::max(0, ScreenCentreY - TruncateToPixel((ViewNorthEast.latitude - ViewCentreLat) * scale));
    const int32_t bottom =
        std::min(surface.height - 1,
                 ScreenCentreY - TruncateToPixel((ViewSouthWest.latitude - ViewCentreLat) * scale));
    if (left > right || top > bottom) return {{nullptr, 0, 0, surface.stride}, 0, 0};
    return {{surface.pixels + ptrdiff_t(top) * surface.stride + left, right - left + 1, bottom - top + 1,
             surface.stride},
            left,
            top};
}

// Where a selection is drawn: the map centre and scale of the frame, and the pixel of the centre.
struct Projection {
    double centreLon, centreLat, scale;
    double holdX, holdY; // at the two smallest ranges line ends are held within these offsets
    int32_t originX, originY;
};

// The segments of an entry with every point tested: a break lifts the pen, the others are made
// pixels by toScreen, and the pen leaves out what falls off the surface. Kept out of the loop over
// the entries, which seldom needs it.
template <typename ToScreen>
[[gnu::noinline]] void DrawWithTests(PolylinePen& pen, std::span<const Point2D> slots,
                                     const ToScreen& toScreen) {
    pen.Lift();
    for (const Point2D& point : slots) {
        if (IsBreak(point)) {
            pen.Lift();
            continue;
        }
        const auto pixel = toScreen(point);
        pen.LineTo(pixel.first, pixel.second);
    }
}

#if defined(__SSE2__)
// A point made a pixel with both coordinates in one register, x in the low lane: the same subtraction,
// scaling and truncation as toScreen's, lane by lane, for offsets well within the pixel limits and
// never held. The y offset is scaled by the negated scale and added to the origin: negation is exact
// and truncation symmetric about zero, so that is the origin less the truncated offset. The upper two
// lanes of a pixel are 0.
struct LaneProjection {
    __m128d centre, scale;
    __m128d hold, negatedHold;
    __m128i origin;

    explicit LaneProjection(const Projection& p)
        : centre(_mm_set_pd(p.centreLat, p.centreLon)), scale(_mm_set_pd(-p.scale, p.scale)),
          hold(_mm_set_pd(p.holdY, p.holdX)), negatedHold(_mm_set_pd(-p.holdY, -p.holdX)),
          origin(_mm_set_epi32(0, 0, p.originY, p.originX)) {}
    // The offsets from the centre, y negated.
    __m128d Offsets(const Point2D& point) const {
        return _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(&point.x), centre), scale);
    }
    __m128i Pixel(const Point2D& point) const {
        return _mm_add_epi32(_mm_cvttpd_epi32(Offsets(point)), origin);
    }
    // The pixel of a point whose offsets are held, as toScreen holds them and then truncates them: a
    // NaN offset made 0 (TruncateToPixel's value for it), the others held to the hold, which is
    // symmetric, so the negated y offset held is the held one negated. For holds within the limits.
    __m128i HeldPixel(const Point2D& point) const {
        __m128d offsets = Offsets(point);
        offsets = _mm_and_pd(offsets, _mm_cmpord_pd(offsets, offsets));
        offsets = _mm_max_pd(_mm_min_pd(offsets, hold), negatedHold);
        return _mm_add_epi32(_mm_cvttpd_epi32(offsets), origin);
    }
    // A box's corners, low then high, as truncated offsets in four lanes, before the origin is added:
    // a lane of an offset beyond the 32-bit range, or of a NaN, holds INT32_MIN.
    __m128i Corners(const Point2D& low, const Point2D& high) const {
        return _mm_unpacklo_epi64(_mm_cvttpd_epi32(Offsets(low)), _mm_cvttpd_epi32(Offsets(high)));
    }
};

int32_t XOf(__m128i pixel) {
    return _mm_cvtsi128_si32(pixel);
}
int32_t YOf(__m128i pixel) {
    return _mm_cvtsi128_si32(_mm_shuffle_epi32(pixel, 1));
}
bool SamePixel(__m128i a, __m128i b) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(a, b)) == 0xFFFF;
}
// Whether the two pixels held in the lower and upper half are the same.
bool HalvesSame(__m128i pixels) {
    return SamePixel(pixels, _mm_shuffle_epi32(pixels, _MM_SHUFFLE(1, 0, 3, 2)));
}

// Whether the two slots from `pair` on are both breaks.
bool BothBreaks(const Point2D* pair) {
    const __m128d zero = _mm_setzero_pd();
    const __m128d first = _mm_cmpeq_pd(_mm_loadu_pd(&pair[0].x), zero);
    const __m128d second = _mm_cmpeq_pd(_mm_loadu_pd(&pair[1].x), zero);
    return _mm_movemask_pd(_mm_and_pd(first, second)) == 3;
}

// Unsigned comparisons of all four lanes made signed ones: a < b unsigned is a ^ 2^31 < b ^ 2^31.
__m128i SignBits() {
    return _mm_set1_epi32(INT32_MIN);
}

// Whether two pixels, in the lower and upper half, lie on a surface of the size given (width,
// height, width, height, flipped by SignBits).
bool OnSurface(__m128i pixels, __m128i flippedSize) {
    return _mm_movemask_epi8(_mm_cmpgt_epi32(flippedSize, _mm_xor_si128(pixels, SignBits()))) == 0xFFFF;
}

// Whether truncated offsets are within the pixel limits: the same as the offsets' magnitudes being
// below PixelLimit (truncation keeps such a value below it, and brings none from above it below).
// -PixelLimit < v < PixelLimit is v + PixelLimit - 1 below 2 PixelLimit - 1 unsigned: one signed
// comparison once 2^31 is added to both sides, the right one then -1. With a ceiling of INT32_MIN
// instead of -1, nothing passes.
bool WithinLimits(__m128i offsets, __m128i ceiling) {
    const __m128i shifted = _mm_add_epi32(offsets, _mm_set1_epi32(PixelLimit - 1 + INT32_MIN));
    return _mm_movemask_epi8(_mm_cmpgt_epi32(ceiling, shifted)) == 0xFFFF;
}

// A pixel's place on a narrow surface (its pixels' coordinates and its stride within 16 bits): x + y
// times the stride, in one multiply-add of both coordinates.
uint32_t PlaceOf(__m128i pixel, __m128i xAndRow) {
    return uint32_t(_mm_cvtsi128_si32(_mm_madd_epi16(_mm_packs_epi32(pixel, pixel), xAndRow)));
}
__m128i XAndRow(const PolylinePen& pen) {
    return _mm_set_epi16(0, 0, 0, 0, 0, 0, int16_t(pen.Stride()), 1);
}

// The segments of an entry every point of which (breaks aside) lands on the surface, with offsets well
// within the pixel limits and never held, or with every held offset landing there (Held): painted as
// DrawWithTests paints them, with fewer tests. A point on the pixel of the point before adds nothing (most
// points at the larger ranges); a point on a neighbouring pixel just that pixel (the pen's rule, both axes
// tested at once); a point farther off the line to it. After a break, the next point only starts a
// polyline: its pixel is painted by the segment that follows it, if any. On a narrow surface a pixel's
// place is found by PlaceOf. A function of its own, with a pen and projection of its own, so that the
// values of its loop stay in registers (drawn inline, they were read from the stack for every point, which
// took more time).
template <bool WithBreaks, bool NarrowSurface, bool Held = false>
[[gnu::noinline]] void DrawOnSurface(const PolylinePen& drawingPen, std::span<const Point2D> slots,
                                     const LaneProjection& drawingProjection) {
    static_assert(WithBreaks || !Held, "held points are drawn by the loop that takes breaks");
    const PolylinePen pen = drawingPen;
    const LaneProjection projection = drawingProjection;
    const auto pixelOf = [&projection](const Point2D& point) {
        if constexpr (Held)
            return projection.HeldPixel(point);
        else
            return projection.Pixel(point);
    };
    const __m128i xAndRow = XAndRow(pen);
    const auto paint = [&](__m128i pixel) {
        if constexpr (NarrowSurface) {
            pen.PlotOnSurfaceAt(PlaceOf(pixel, xAndRow));
        } else {
            pen.PlotOnSurface(XOf(pixel), YOf(pixel));
        }
    };
    // The step from the pixel before, plus one on every lane, is below 3 unsigned on both axes when the
    // two are the same or neighbouring pixels (the upper lanes, 0 less 0, are 1).
    const __m128i one = _mm_set1_epi32(1);
    const __m128i flippedThree = _mm_xor_si128(_mm_set1_epi32(3), SignBits());
    const auto segment = [&pen, paint, one, flippedThree](__m128i from, __m128i to) {
        const __m128i step = _mm_xor_si128(_mm_sub_epi32(_mm_add_epi32(to, one), from), SignBits());
        if (_mm_movemask_epi8(_mm_cmpgt_epi32(flippedThree, step)) == 0xFFFF)
            paint(to);
        else
            pen.LineOnSurface(XOf(from), YOf(from), XOf(to), YOf(to));
    };
    const auto stepTo = [segment](__m128i pixel, __m128i& last) {
        if (SamePixel(pixel, last)) return;
        segment(last, pixel);
        last = pixel;
    };
    const Point2D* point = slots.data();
    const Point2D* const end = point + slots.size();
    if constexpr (WithBreaks) {
        // Polyline after polyline, each a run of points between breaks.
        for (;;) {
            // Breaks come in runs, where a stretch of the line was clipped away: passed over two at a
            // time.
            while (end - point >= 2 && BothBreaks(point))
                point += 2;
            if (point != end && IsBreak(*point)) ++point;
            if (point == end) return;
            __m128i last = pixelOf(*point);
            // A point alone paints nothing; the start of a longer polyline is painted with its first
            // segment.
            if (++point == end) return;
            if (IsBreak(*point)) continue;
            paint(last);
            do {
                stepTo(pixelOf(*point), last);
            } while (++point != end && !IsBreak(*point));
        }
    } else {
        // Pixels compared before the origin is added, which leaves the steps as they are: the loop over
        // the points on the pixel of the point before, most of them, does no more than it must.
        const auto offsetsOf = [&projection](const Point2D& point) {
            return _mm_cvttpd_epi32(projection.Offsets(point));
        };
        __m128i last = offsetsOf(*point);
        paint(_mm_add_epi32(last, projection.origin));
        for (;;) {
            __m128i next;
            do {
                if (++point == end) return;
                next = offsetsOf(*point);
            } while (SamePixel(next, last));
            segment(_mm_add_epi32(last, projection.origin), _mm_add_epi32(next, projection.origin));
            last = next;
        }
    }
}

#else
// The segments of an entry without a break every point of which lands on the surface, with offsets
// from the centre well within the pixel limits and never held. A function of its own, with a pen of
// its own: the few values of its loop then stay in registers.
[[gnu::noinline]] void DrawOnSurface(const PolylinePen& drawingPen, std::span<const Point2D> slots,
                                     const Projection& projection) {
    PolylinePen pen = drawingPen;
    const double centreLon = projection.centreLon, centreLat = projection.centreLat;
    const double scale = projection.scale;
    const int32_t originX = projection.originX, originY = projection.originY;
    const auto onScreen = [=](const Point2D& point) {
        return std::pair{int32_t((point.x - centreLon) * scale) + originX,
                         originY - int32_t((point.y - centreLat) * scale)};
    };
    const auto start = onScreen(slots[0]);
    pen.StartOnSurface(start.first, start.second);
    for (const Point2D& point : slots.subspan(1)) {
        const auto pixel = onScreen(point);
        pen.LineToOnSurface(pixel.first, pixel.second);
    }
}
#endif

// The segments of each entry of the selection, leaving out those that touch a break. Each point is
// projected once and serves as the end of one segment and the start of the next; an entry within one
// pixel is not projected point by point at all.
//
// Projection keeps the order of coordinates (the scale is positive, and subtracting, scaling and
// truncating never reverse two values): what holds for the corners of an entry's box holds for every
// point. When they land on one pixel, so does every point, and the segments paint just that pixel
// (many small islands at the larger ranges). When they are well within the limits, never held, and
// on the surface, so is every point: the entry is drawn without the tests. The box of an entry with a
// break is that of its other points; where SSE2 is there, and ends are never held, it serves alike,
// but for the one pixel (its breaks may leave nothing to paint). At the two smallest ranges, where
// such entries are mostly breaks, they are drawn with tests unless every held point lands on the
// surface.
template <bool HoldEnds>
void DrawSegments(DrawSurface* surface, const Selection& selection, Rgb colour,
                  const Projection& projection) {
    const Projection p = projection;
    // Screen offsets from the centre, before they are held and made pixels.
    const auto toOffsets = [p](const Point2D& point) {
        return Point2D{(point.x - p.centreLon) * p.scale, (point.y - p.centreLat) * p.scale};
    };
    const auto toScreen = [p, toOffsets](const Point2D& point) {
        auto [sx, sy] = toOffsets(point);
        if constexpr (HoldEnds) {
            sy = std::clamp(sy, -p.holdY, p.holdY);
            sx = std::clamp(sx, -p.holdX, p.holdX);
        }
        return std::pair{TruncateToPixel(sx) + p.originX, p.originY - TruncateToPixel(sy)};
    };
    PolylinePen pen(surface, colour);
#if defined(__SSE2__)
    // Both corners of a box projected and tested in one register. The pen that paints one pixel is a
    // copy of its own, whose values stay in registers.
    const LaneProjection lanes(p);
    const PolylinePen plotter = pen;
    const __m128i origins = _mm_unpacklo_epi64(lanes.origin, lanes.origin);
    const bool narrow =
        pen.Width() <= 32768 && pen.Height() <= 32768 && pen.Stride() >= 0 && pen.Stride() <= INT16_MAX;
    const __m128i flippedSize = _mm_xor_si128(_mm_set_epi32(int32_t(pen.Height()), int32_t(pen.Width()),
                                                            int32_t(pen.Height()), int32_t(pen.Width())),
                                              SignBits());
    const __m128i xAndRow = XAndRow(pen);
    // Whether a box's corners are made pixels as its points are, without the limits or the holds: never
    // unless the scale is positive.
    const __m128i ceiling = _mm_set1_epi32(p.scale > 0.0 ? -1 : INT32_MIN);
    // At the two smallest ranges, whether every held point lands on the surface (the whole one, not a
    // part of it for a selection reaching beyond the window): then no point needs a test.
    bool heldOnSurface = false;
    if constexpr (HoldEnds) {
        const int64_t reachX = TruncateToPixel(p.holdX), reachY = TruncateToPixel(p.holdY);
        heldOnSurface = reachX >= 0 && reachY >= 0 && p.originX - reachX >= 0 && p.originY - reachY >= 0 &&
                        p.originX + reachX < int64_t(pen.Width()) &&
                        p.originY + reachY < int64_t(pen.Height());
    }
    const auto plainCorners = [&](__m128i corners, const Point2D& low, const Point2D& high) {
        bool plain = WithinLimits(corners, ceiling);
        if constexpr (HoldEnds) {
            const Point2D lowOffsets = toOffsets(low);
            const Point2D highOffsets = toOffsets(high);
            plain = plain && lowOffsets.x >= -p.holdX && highOffsets.x <= p.holdX &&
                    lowOffsets.y >= -p.holdY && highOffsets.y <= p.holdY;
        }
        return plain;
    };
    for (int32_t i = 0; i < selection.selectedCount; ++i) {
        const std::span<const Point2D> slots = selection.SelectedSlots(i);
        if (slots.size() < 2) continue;
        const SelectedLine& entry = selection.selected[size_t(i)];
        const bool boxed = entry.low.x <= entry.high.x;
        if (boxed && !entry.hasBreak) {
            const __m128i corners = lanes.Corners(entry.low, entry.high);
            if (plainCorners(corners, entry.low, entry.high)) {
                const __m128i pixels = _mm_add_epi32(corners, origins);
                const bool onSurface = OnSurface(pixels, flippedSize);
                if (HalvesSame(pixels)) {
                    if (onSurface && narrow)
                        plotter.PlotOnSurfaceAt(PlaceOf(pixels, xAndRow));
                    else if (onSurface)
                        plotter.PlotOnSurface(XOf(pixels), YOf(pixels));
                    continue;
                }
                if (onSurface) {
                    if (narrow)
                        DrawOnSurface<false, true>(pen, slots, lanes);
                    else
                        DrawOnSurface<false, false>(pen, slots, lanes);
                    continue;
                }
            } else {
                const auto low = toScreen(entry.low);
                if (low == toScreen(entry.high)) {
                    pen.Plot(low.first, low.second);
                    continue;
                }
            }
        } else if (!HoldEnds && boxed) {
            const __m128i corners = lanes.Corners(entry.low, entry.high);
            if (plainCorners(corners, entry.low, entry.high) &&
                OnSurface(_mm_add_epi32(corners, origins), flippedSize)) {
                if (narrow)
                    DrawOnSurface<true, true>(pen, slots, lanes);
                else
                    DrawOnSurface<true, false>(pen, slots, lanes);
                continue;
            }
        }
        if (heldOnSurface && narrow)
            DrawOnSurface<true, true, true>(pen, slots, lanes);
        else if (heldOnSurface)
            DrawOnSurface<true, false, true>(pen, slots, lanes);
        else
            DrawWithTests(pen, slots, toScreen);
    }
#else
    for (int32_t i = 0; i < selection.selectedCount; ++i) {
        const std::span<const Point2D> slots = selection.SelectedSlots(i);
        if (slots.size() < 2) continue;
        const SelectedLine& entry = selection.selected[size_t(i)];
        if (entry.low.x <= entry.high.x && !entry.hasBreak) {
            const Point2D lowOffsets = toOffsets(entry.low);
            const Point2D highOffsets = toOffsets(entry.high);
            bool plain = p.scale > 0.0 && std::fabs(lowOffsets.x) < double(PixelLimit) &&
                         std::fabs(lowOffsets.y) < double(PixelLimit) &&
                         std::fabs(highOffsets.x) < double(PixelLimit) &&
                         std::fabs(highOffsets.y) < double(PixelLimit);
            if constexpr (HoldEnds)
                plain = plain && lowOffsets.x >= -p.holdX && highOffsets.x <= p.holdX &&
                        lowOffsets.y >= -p.holdY && highOffsets.y <= p.holdY;
            // The box's screen corners (low the bottom left one, high the top right one), from the
            // offsets found, or as any point is projected.
            const auto low =
                plain ? std::pair{int32_t(lowOffsets.x) + p.originX, p.originY - int32_t(lowOffsets.y)}
                      : toScreen(entry.low);
            const auto high =
                plain ? std::pair{int32_t(highOffsets.x) + p.originX, p.originY - int32_t(highOffsets.y)}
                      : toScreen(entry.high);
            if (low == high) {
                pen.Plot(low.first, low.second);
                continue;
            }
            if (plain && pen.OnSurface(low.first, low.second) && pen.OnSurface(high.first, high.second)) {
                DrawOnSurface(pen, slots, p);
                continue;
            }
        }
        DrawWithTests(pen, slots, toScreen);
    }
#endif
}

// Windows of one range around different centres differ in the last bits of their height only; a
// window of another range differs by far more than this, in degrees.
constexpr double WindowHeightRounding = 1e-9;

// True when the selection was clipped to a taller window than the present one (a run after a zoom
// step in is still building): its lines then reach beyond the present window.
bool ReachesBeyondWindow(const Selection& selection) {
    const double present = ViewNorthEast.latitude - ViewSouthWest.latitude;
    return selection.WindowHeight() > present + WindowHeightRounding;
}

// Draws the selection shown. At the two smallest ranges the ends are held to the screen around the
// centre. A selection clipped to a taller window than the present one is drawn within the present
// window only; any other lies within the window it was clipped to, so it is drawn as it is.
void DrawSelection(DrawSurface* wholeSurface, const Selection& selection, Rgb colour) {
    if (wholeSurface->pixels == nullptr) return;
    WindowView view{*wholeSurface, 0, 0};
    if (ReachesBeyondWindow(selection)) view = ViewOfWindow(*wholeSurface);
    if (view.surface.pixels == nullptr) return;
    const Projection projection{ViewCentreLon,           ViewCentreLat,         PixelsPerDegree,
                                double(ScreenCentreX),   double(ScreenCentreY), ScreenCentreX - view.left,
                                ScreenCentreY - view.top};
    if (MaxMapRange / 8 > MapRange)
        DrawSegments<true>(&view.surface, selection, colour, projection);
    else
        DrawSegments<false>(&view.surface, selection, colour, projection);
}

// A new selection is due once the aircraft has moved more than ReselectStep arc-seconds along either
// axis since the last one (no wrap on the longitude).
void TestMovement() {
    const GeoPosition& position = Gps.position;
    const double dLat = std::trunc(position.latitude - LastQueryPosition.latitude);
    const double dLon = std::trunc(position.longitude - LastQueryPosition.longitude);
    if (std::fabs(dLat) > ReselectStep || std::fabs(dLon) > ReselectStep) {
        LastQueryPosition = position;
        CoastReselectPending = 1;
        RiverReselectPending = 1;
    }
}

// The window of about +-59 x +-44 pixels around the aircraft, in degrees.
void UpdateViewWindow() {
    ViewCentreLon = LongitudeToSignedDegrees(Gps.position.longitude);
    ViewCentreLat = ArcsecondsToDegrees(Gps.position.latitude);
    ViewSouthWest.latitude = ViewCentreLat - 0.6 * MapRange;
    ViewSouthWest.longitude = ViewCentreLon - 0.8 * MapRange;
    ViewNorthEast.latitude = ViewCentreLat + 0.6 * MapRange;
    ViewNorthEast.longitude = ViewCentreLon + 0.8 * MapRange;
}

} // namespace

void DrawCoastlineLayer(DrawSurface* surface) {
    TestMovement();
    UpdateViewWindow();
    AdvanceSelection(CoastlineSet, CoastReselectPending, CoastProgress);
    DrawSelection(surface, CoastlineSet.shown, ColourAmber);
}

bool RiverDataLoaded() {
    return RiverSet.loaded;
}

void DrawRiverLayer(DrawSurface* surface) {
    AdvanceSelection(RiverSet, RiverReselectPending, RiverProgress);
    DrawSelection(surface, RiverSet.shown, ColourTeal);
}

void DrawAirportLayer(DrawSurface* surface) {
    DrawCircle(surface, ScreenCentreX, ScreenCentreY, MapRadius / 2, ColourGrey);
    DrawCircle(surface, ScreenCentreX, ScreenCentreY, MapRadius / 4, ColourGrey);
    if (AccumulateElapsed(AirportListTimer)) RebuildAirportMarkers();
    const MarkerPlacement placement;
    for (int32_t i = 0; i < AirportMarkerCount; ++i) {
        const MapMarker& marker = AirportMarkers[i];
        const MarkerBox box = placement.BoxAt(marker);
        if (box.OnMap()) DrawRect(surface, box.left, box.top, box.right, box.bottom, ColourGrey);
        // Labels are drawn even for boxes off the map.
        if (ModeFlags & FlagAirportLabels)
            DrawText(surface, &MicroFont, box.right - 7, box.bottom - 10, ColourGrey, marker.label);
    }
}

void DrawNavaidLayer(DrawSurface* surface) {
    if (AccumulateElapsed(NavaidListTimer)) RebuildNavaidMarkers();
    const MarkerPlacement placement;
    for (int32_t i = 0; i < NavaidMarkerCount; ++i) {
        const MapMarker& marker = NavaidMarkers[i];
        const MarkerBox box = placement.BoxAt(marker);
        if (!box.OnMap()) continue;
        if (marker.kind & NavaidTypeNdb) {
            if (!(ModeFlags & FlagNdbs)) continue;
            DrawRect(surface, box.left, box.top, box.right, box.bottom, ColourBrightGreen);
            if (ModeFlags & FlagNdbFrequencies)
                DrawFormatted(surface, &MicroFont, box.right - 7, box.bottom + 10, ColourBrightGreen,
                              "%03.0f", double(marker.frequency));
            else if (ModeFlags & FlagNdbIdents)
                DrawText(surface, &MicroFont, box.right - 7, box.bottom + 10, ColourBrightGreen,
                         marker.label);
        } else if ((marker.kind & NavaidTypeVor) && (ModeFlags & FlagVors)) {
            DrawRect(surface, box.left, box.top, box.right, box.bottom, ColourYellow);
            if (ModeFlags & FlagVorFrequencies)
                DrawFormatted(surface, &MicroFont, box.right - 10, box.bottom + 10, ColourYellow, "%06.2f",
                              double(marker.frequency));
            else if (ModeFlags & FlagVorIdents)
                DrawText(surface, &MicroFont, box.right - 7, box.bottom + 10, ColourYellow, marker.label);
        }
    }
}
