#include "live/scan_line.h"

#include <cmath>
#include <cstring>

namespace live {

namespace {

float clampCoordinate(float v, int size) {
  const double hi = static_cast<double>(size - 1);
  if (std::isnan(v)) return 0.0f;
  if (static_cast<double>(v) < 0.0) return 0.0f;
  if (static_cast<double>(v) > hi) return static_cast<float>(hi);
  return v;
}

}  // namespace

void ScanLine::AddVertex(const Point2f& point) {
  vertices.push_back({clampCoordinate(point.x, width), clampCoordinate(point.y, height)});
}

void ScanLine::BuildEdgeTable() {
  const int n = static_cast<int>(vertices.size());
  for (int i = 0; i < n; ++i) {
    const int next = (i + 1) % n, prev = (i - 1 + n) % n, after = (i + 2) % n;
    const int xi = static_cast<int>(vertices[static_cast<size_t>(i)].x);
    const int yi = static_cast<int>(vertices[static_cast<size_t>(i)].y);
    const int xn = static_cast<int>(vertices[static_cast<size_t>(next)].x);
    const int yn = static_cast<int>(vertices[static_cast<size_t>(next)].y);
    if (yi == yn) continue;
    const int yp = static_cast<int>(vertices[static_cast<size_t>(prev)].y);
    const int ya = static_cast<int>(vertices[static_cast<size_t>(after)].y);
    Edge e;
    e.ymax = yi > yn ? yi : yn;
    int start = yi < yn ? yi : yn;
    e.x = static_cast<float>(yn < yi ? xn : xi);
    e.dx = static_cast<float>(xi - xn) / static_cast<float>(yi - yn);
    // A vertex the outline passes through is already covered by the edge before it.
    if ((yi < yn && yp < yi) || (yn < yi && ya < yn)) {
      start += 1;
      e.x += e.dx;
    }
    if (start < 0 || start >= static_cast<int>(edge_table.size())) continue;
    int& bucket = edge_table[static_cast<size_t>(start)];
    e.next = bucket;
    bucket = static_cast<int>(edges.size());
    edges.push_back(e);
  }
}

void ScanLine::Fill(cv_image_t* image) {
  if (image == nullptr || image->data == nullptr || image->pixel_format != CV_PIX_FMT_GRAY8 ||
      image->width != width || image->height != height || width < 1 || height < 1 ||
      vertices.empty())
    return;
  int last = 0;
  for (const Point2f& v : vertices)
    if (v.y > static_cast<float>(last)) last = static_cast<int>(v.y);

  edges.clear();
  edges.reserve(vertices.size());
  edge_table.assign(static_cast<size_t>(last) + 1, kNone);
  active = kNone;
  BuildEdgeTable();

  for (int r = 0; r <= last; ++r) {
    // Insertion, keeping the active list ordered by x, then by dx.
    int& bucket = edge_table[static_cast<size_t>(r)];
    while (bucket != kNone) {
      const int e = bucket;
      Edge& ed = edges[static_cast<size_t>(e)];
      bucket = ed.next;
      int* link = &active;
      while (*link != kNone) {
        const Edge& o = edges[static_cast<size_t>(*link)];
        if (o.x > ed.x || (o.x == ed.x && o.dx >= ed.dx)) break;
        link = &edges[static_cast<size_t>(*link)].next;
      }
      ed.next = *link;
      *link = e;
    }
    // Spans between pairs of active edges: columns c from trunc(x1) while float(c) < x2, kept
    // inside the row.
    uint8_t* row = image->data + static_cast<size_t>(r) * static_cast<size_t>(width);
    for (int a = active; a != kNone && edges[static_cast<size_t>(a)].next != kNone;) {
      const Edge& e1 = edges[static_cast<size_t>(a)];
      const Edge& e2 = edges[static_cast<size_t>(e1.next)];
      const float lo = e1.x < 0.0f ? 0.0f : e1.x;
      const float hi = e2.x > static_cast<float>(width) ? static_cast<float>(width) : e2.x;
      const int c0 = static_cast<int>(lo);
      const int c1 = static_cast<int>(std::ceil(hi));
      if (c0 < c1) std::memset(row + c0, 255, static_cast<size_t>(c1 - c0));
      a = e2.next;
    }
    // Edges that end on this row leave; the others advance (no re-sort).
    int* link = &active;
    while (*link != kNone) {
      Edge& e = edges[static_cast<size_t>(*link)];
      if (e.ymax == r) {
        *link = e.next;
      } else {
        e.x += e.dx;
        link = &e.next;
      }
    }
  }
}

}  // namespace live
