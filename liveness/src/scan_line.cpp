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

// Unlinks a singly linked list iteratively (a long chain of shared pointers would otherwise be
// released recursively).
void releaseChain(std::shared_ptr<ScanLine::Edge>& head) {
  std::shared_ptr<ScanLine::Edge> p = std::move(head);
  while (p) p = std::move(p->next);
}

}  // namespace

ScanLine::~ScanLine() { releaseLists(); }

void ScanLine::releaseLists() {
  for (auto& bucket : edge_table) releaseChain(bucket);
  edge_table.clear();
  releaseChain(active);
}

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
    auto e = std::make_shared<Edge>();
    e->ymax = yi > yn ? yi : yn;
    int start = yi < yn ? yi : yn;
    e->x = static_cast<float>(yn < yi ? xn : xi);
    e->dx = static_cast<float>(xi - xn) / static_cast<float>(yi - yn);
    // A vertex the outline passes through is already covered by the edge before it.
    if ((yi < yn && yp < yi) || (yn < yi && ya < yn)) {
      start += 1;
      e->x += e->dx;
    }
    if (start < 0 || start >= static_cast<int>(edge_table.size())) continue;
    const std::shared_ptr<Edge>& bucket = edge_table[static_cast<size_t>(start)];
    e->next = std::move(bucket->next);
    bucket->next = std::move(e);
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

  releaseLists();
  edge_table.resize(static_cast<size_t>(last) + 1);
  for (auto& bucket : edge_table) bucket = std::make_shared<Edge>();
  active = std::make_shared<Edge>();
  BuildEdgeTable();

  for (int r = 0; r <= last; ++r) {
    // Insertion, keeping the active list ordered by x, then by dx.
    std::shared_ptr<Edge>& bucket = edge_table[static_cast<size_t>(r)];
    while (bucket->next) {
      std::shared_ptr<Edge> e = std::move(bucket->next);
      bucket->next = std::move(e->next);
      Edge* p = active.get();
      while (p->next && !(p->next->x > e->x || (p->next->x == e->x && p->next->dx >= e->dx)))
        p = p->next.get();
      e->next = std::move(p->next);
      p->next = std::move(e);
    }
    // Spans between pairs of active edges.
    uint8_t* row = image->data + static_cast<size_t>(r) * static_cast<size_t>(width);
    for (Edge* a = active->next.get(); a != nullptr && a->next; a = a->next->next.get()) {
      const float x1 = a->x, x2 = a->next->x;
      // Columns c from trunc(x1) while float(c) < x2, kept inside the row.
      const float lo = x1 < 0.0f ? 0.0f : x1;
      int c0 = static_cast<int>(lo);
      const float hi = x2 > static_cast<float>(width) ? static_cast<float>(width) : x2;
      int c1 = static_cast<int>(std::ceil(hi));
      if (c1 > width) c1 = width;
      if (c0 < c1) std::memset(row + c0, 255, static_cast<size_t>(c1 - c0));
    }
    // Edges that end on this row leave; the others advance (no re-sort).
    Edge* p = active.get();
    while (p->next) {
      if (p->next->ymax == r) {
        p->next = std::move(p->next->next);
      } else {
        p = p->next.get();
        p->x += p->dx;
      }
    }
  }
}

}  // namespace live
