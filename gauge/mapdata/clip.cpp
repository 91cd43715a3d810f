#include "mapdata/clip.h"

#include <charconv>
#include <cstdio>
#include <utility>

namespace {

// "%.2f" of the largest double takes 313 characters; five of them with the separators fit.
constexpr int TraceLineCapacity = 1600;

// Appends "%.2f" of value: the same text as printf gives, at a fraction of its cost.
char* AppendFixed(char* out, char* end, double value) {
    return std::to_chars(out, end, value, std::chars_format::fixed, 2).ptr;
}

char* AppendText(char* out, const char* text) {
    while (*text != '\0')
        *out++ = *text++;
    return out;
}

// "p1.x p2.x p1.y p2.y m=slope\n" in one write: the trace runs for every iteration of every clip.
void WriteTraceLine(const Point2D& p1, const Point2D& p2, double slope) {
    char line[TraceLineCapacity];
    char* const end = line + sizeof line;
    char* out = line;
    out = AppendText(AppendFixed(out, end, p1.x), " ");
    out = AppendText(AppendFixed(out, end, p2.x), " ");
    out = AppendText(AppendFixed(out, end, p1.y), " ");
    out = AppendText(AppendFixed(out, end, p2.y), " m=");
    out = AppendText(AppendFixed(out, end, slope), "\n");
    std::fwrite(line, 1, size_t(out - line), stdout);
}

} // namespace

uint8_t ComputeOutCode(Point2D p, Point2D min, Point2D max) {
    uint8_t code = 0;
    if (p.x < min.x) code |= OutsideMinX;
    if (p.x > max.x) code |= OutsideMaxX;
    if (p.y < min.y) code |= OutsideMinY;
    if (p.y > max.y) code |= OutsideMaxY;
    return code;
}

bool ClipSegment(Point2D& p1, Point2D& p2, Point2D min, Point2D max) {
    // The slope survives from one iteration to the next; a segment vertical from the start never gets
    // one and prints 0.00.
    double m = 0.0;
    for (;;) {
        uint8_t c1 = ComputeOutCode(p1, min, max);
        uint8_t c2 = ComputeOutCode(p2, min, max);
        bool decided = true;
        bool accepted = false;
        if ((c1 | c2) == 0) {
            accepted = true;
        } else if ((c1 & c2) != 0) {
            accepted = false;
        } else {
            decided = false;
            if (c1 == 0) {
                // Always move the outer point: with the first point inside, the ends change places.
                std::swap(p1, p2);
                std::swap(c1, c2);
            }
        }
        if (p1.x != p2.x) m = (p2.y - p1.y) / (p2.x - p1.x);
        WriteTraceLine(p1, p2, m);
        if (decided) return accepted;

        if (c1 & OutsideMinX) {
            p1.y = p1.y + m * (min.x - p1.x);
            p1.x = min.x;
        } else if (c1 & OutsideMaxX) {
            p1.y = p1.y + m * (max.x - p1.x);
            p1.x = max.x;
        } else if (c1 & OutsideMinY) {
            if (p1.x != p2.x) p1.x = p1.x + (min.y - p1.y) / m;
            p1.y = min.y;
        } else if (c1 & OutsideMaxY) {
            if (p1.x != p2.x) p1.x = p1.x + (max.y - p1.y) / m;
            p1.y = max.y;
        }
    }
}
