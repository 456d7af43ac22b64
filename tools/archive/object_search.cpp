// Developer tool: searches the proportions and the pose of the 3D object's
// split ring (tools::SplitRing). Each candidate is painted with PaintRing
// and shown through the object part's own rotation, projection, painter's
// order and Gouraud rasteriser, pass by pass with the part's spin; the
// score is the spread of the colours drawn (5th to 95th percentile) in the
// worst frame, with the largest frame's coverage held to 15.5..24.5 % of
// the screen and self-intersecting or degenerate meshes pushed away. A
// (1+1) evolution strategy with restarts from the best found.
//
//   object_search [SECONDS [SEED]]   searches from the archive's shape and
//                                    prints the best one as C++
//   object_search 0                  prints the figures of the archive's shape
//   object_search S SEED FILE        starts from the shape in FILE instead: axis,
//                                    slit, slit angle, half height, half
//                                    thickness, end overhang
//                                    (OBJECT_SEARCH_FRAMES=1 also lists the
//                                    spread of each of its first 258 frames)
//
// Floating point is fine here: the result is a table of integers that the
// painter turns into the mesh with integer maths alone.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "parts/object3d/geometry.h"
#include "parts/object3d/object3d.h"
#include "tools/archive/object_mesh.h"
#include "tools/archive/vec_math.h"

namespace {

constexpr int Vertices = 58;
constexpr int Triangles = 112;
constexpr int Passes = 665;  // as the part; the last one is never shown
// The spin repeats after 256 passes; the later ones differ only in the
// order of faces at equal depths.
constexpr int DistinctPasses = 258;

struct Mesh {
    int v[Vertices][3];
    int f[Triangles][3];  // 1-based
};

Mesh Paint(const tools::SplitRing& shape) {
    std::uint8_t vertex_bytes[600], face_bytes[960];
    tools::PaintRing(shape, vertex_bytes, face_bytes);
    auto field = [](const std::uint8_t* at) { return int(std::int16_t(at[0] | (at[1] << 8))); };
    Mesh m;
    for (int i = 0; i < Vertices; ++i)
        for (int k = 0; k < 3; ++k) m.v[i][k] = field(vertex_bytes + i * 10 + 2 * k);
    for (int i = 0; i < Triangles; ++i)
        for (int k = 0; k < 3; ++k) m.f[i][k] = field(face_bytes + i * 8 + 2 * k);
    return m;
}

struct Seen {
    std::vector<double> spread;  // per frame, percentiles interpolated within a colour
    int least = 255;             // the worst frame's spread as whole colours
    int median = 0;
    int most_pixels = 0;
};

// The frames of the part: the object loaded, turned by (0, 0, 0) once, then
// each pass sorting, projecting and drawing the view the previous pass
// turned, the three angles each one step further.
Seen Watch(const Mesh& m, int passes) {
    static bool tables = false;
    static Byte picture[64000];
    if (!tables) BuildRotationTables(), tables = true;
    std::memset(ModelVertices, 0, sizeof ModelVertices);
    std::memset(Faces, 0, sizeof Faces);
    for (int i = 0; i < Vertices; ++i)
        ModelVertices[i] = {Integer(m.v[i][0]), Integer(m.v[i][1]), Integer(m.v[i][2]), 0, 0};
    for (int i = 0; i < Triangles; ++i)
        Faces[i] = {{Integer(m.f[i][0]), Integer(m.f[i][1]), Integer(m.f[i][2])}, 0};
    VertexCount = Vertices;
    FaceCount = Triangles;
    std::memcpy(ViewVertices, ModelVertices, sizeof ViewVertices);
    TransformObject(0, 0, 0);
    std::memcpy(ModelVertices, ViewVertices, sizeof ModelVertices);

    Seen seen;
    std::vector<int> whole;
    Byte angle = 1;
    for (int pass = 1; pass < passes; ++pass) {
        SortFaces();
        ProjectVertices();
        std::memset(picture, 0, sizeof picture);
        DrawObject(picture);
        int count[256] = {};
        int pixels = 0;
        for (Byte c : picture)
            if (c != 0) ++count[c], ++pixels;
        if (pixels > 0) {
            int p5 = -1, p95 = -1, sum = 0;
            double f5 = 0, f95 = 0;
            for (int c = 1; c < 256; ++c) {
                const int before = sum;
                sum += count[c];
                if (p5 < 0 && 20 * sum >= pixels)
                    p5 = c, f5 = c - 1 + (pixels * 0.05 - before) / count[c];
                if (p95 < 0 && 20 * sum >= 19 * pixels)
                    p95 = c, f95 = c - 1 + (pixels * 0.95 - before) / count[c];
            }
            whole.push_back(p95 - p5);
            seen.spread.push_back(f95 - f5);
            seen.most_pixels = std::max(seen.most_pixels, pixels);
        }
        TransformObject(Byte(angle), Byte(angle - 1), Byte(angle - 1));
        angle = Byte(angle + 1);
    }
    seen.least = *std::min_element(whole.begin(), whole.end());
    std::nth_element(whole.begin(), whole.begin() + long(whole.size() / 2), whole.end());
    seen.median = whole[whole.size() / 2];
    return seen;
}

using tools::Vec;
using tools::Sub;
using tools::Cross;
using tools::Dot;

// Does segment pq pass through the inside of triangle abc?
bool Pierces(Vec p, Vec q, Vec a, Vec b, Vec c) {
    const Vec d = Sub(q, p), e1 = Sub(b, a), e2 = Sub(c, a), h = Cross(d, e2);
    const double det = Dot(e1, h);
    if (std::fabs(det) < 1e-12) return false;
    const Vec s = Sub(p, a), k = Cross(s, e1);
    const double u = Dot(s, h) / det, v = Dot(d, k) / det, t = Dot(e2, k) / det;
    return u > 1e-9 && v > 1e-9 && u + v < 1 - 1e-9 && t > 1e-9 && t < 1 - 1e-9;
}

struct Soundness {
    int crossings = 0;  // pairs of faces without a common vertex that cut each other
    double least_area = 1e9;
    double volume = 0;
};

Soundness Inspect(const Mesh& m) {
    auto at = [&](int n) { return Vec{double(m.v[n - 1][0]), double(m.v[n - 1][1]), double(m.v[n - 1][2])}; };
    Soundness s;
    for (const auto& f : m.f) {
        const Vec a = at(f[0]), b = at(f[1]), c = at(f[2]);
        s.volume += Dot(a, Cross(b, c)) / 6;
        const Vec n = Cross(Sub(b, a), Sub(c, a));
        s.least_area = std::min(s.least_area, std::sqrt(Dot(n, n)) / 2);
    }
    for (int i = 0; i < Triangles; ++i) {
        for (int j = i + 1; j < Triangles; ++j) {
            bool shared = false;
            for (int a : m.f[i])
                for (int b : m.f[j]) shared |= a == b;
            if (shared) continue;
            const Vec A[3] = {at(m.f[i][0]), at(m.f[i][1]), at(m.f[i][2])};
            const Vec B[3] = {at(m.f[j][0]), at(m.f[j][1]), at(m.f[j][2])};
            bool cut = false;
            for (int k = 0; k < 3 && !cut; ++k)
                cut = Pierces(A[k], A[(k + 1) % 3], B[0], B[1], B[2]) ||
                      Pierces(B[k], B[(k + 1) % 3], A[0], A[1], A[2]);
            s.crossings += cut;
        }
    }
    return s;
}

// The search works on the ring's numbers as reals: the axis and the slit
// direction (scaled by 64), the slit's angle, the half height, the half
// thickness and the end overhang; the radius stays 256.
constexpr int Unknowns = 10;
using Point = std::array<double, Unknowns>;

tools::SplitRing ShapeOf(const Point& p) {
    auto whole = [](double v) { return std::int32_t(std::lround(v)); };
    tools::SplitRing r{};
    for (int k = 0; k < 3; ++k) r.axis[k] = whole(p[size_t(k)]), r.slit[k] = whole(p[size_t(3 + k)]);
    if (r.axis[0] == 0 && r.axis[1] == 0 && r.axis[2] == 0) r.axis[2] = 1;
    if (r.slit[0] == 0 && r.slit[1] == 0 && r.slit[2] == 0) r.slit[0] = 1;
    r.slit_angle = std::clamp(whole(p[6]), 40, 2000);
    r.radius = 256;
    r.half_height = std::clamp(whole(p[7]), 40, 600);
    r.half_thickness = std::clamp(whole(p[8]), 6, 60);
    r.end_overhang = std::clamp(whole(p[9]), 10, 300);
    return r;
}

Point PointOf(const tools::SplitRing& r) {
    return {double(r.axis[0]), double(r.axis[1]), double(r.axis[2]), double(r.slit[0]), double(r.slit[1]),
            double(r.slit[2]), double(r.slit_angle), double(r.half_height), double(r.half_thickness),
            double(r.end_overhang)};
}

struct Score {
    double value;
    Seen seen;
    Soundness soundness;
};

Score Judge(const tools::SplitRing& shape, int passes = DistinctPasses) {
    const Mesh m = Paint(shape);
    Score s{0, Watch(m, passes), Inspect(m)};
    std::vector<double> spread = s.seen.spread;
    std::partial_sort(spread.begin(), spread.begin() + 10, spread.end());
    double low = 0;
    for (int i = 0; i < 10; ++i) low += spread[size_t(i)] / 10;
    s.value = spread[0] + 0.3 * low;
    const int most = s.seen.most_pixels;
    if (most > 15700) s.value -= (most - 15700) / 150.0;
    if (most < 9920) s.value -= (9920 - most) / 150.0;
    s.value -= 4.0 * s.soundness.crossings;
    if (s.soundness.least_area < 6) s.value -= (6 - s.soundness.least_area) * 2;
    return s;
}

void Report(const char* what, const Score& s) {
    std::printf("%s: worst frame %d, median %d, largest %d pixels (%.1f %%), crossings %d, least area %.1f\n",
                what, s.seen.least, s.seen.median, s.seen.most_pixels, s.seen.most_pixels / 640.0,
                s.soundness.crossings, s.soundness.least_area);
}

void Print(const tools::SplitRing& r) {
    std::printf("const SplitRing Cuff = {{%d, %d, %d}, {%d, %d, %d}, %d, %d, %d, %d, %d};\n", r.axis[0], r.axis[1],
                r.axis[2], r.slit[0], r.slit[1], r.slit[2], r.slit_angle, r.radius, r.half_height,
                r.half_thickness, r.end_overhang);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 600;
    std::mt19937 random(argc > 2 ? unsigned(std::atoi(argv[2])) : 1u);
    std::normal_distribution<double> normal(0, 1);
    Score best = Judge(tools::Cuff, Passes);
    Report("archive's shape", best);
    if (seconds <= 0) return 0;

    Point global = PointOf(tools::Cuff);
    if (argc > 3) {
        std::FILE* file = std::fopen(argv[3], "r");
        if (file == nullptr) return std::perror(argv[3]), 1;
        for (double& c : global)
            if (std::fscanf(file, "%lf", &c) != 1) return std::fprintf(stderr, "%s: 10 numbers expected\n", argv[3]), 1;
        std::fclose(file);
        best = Judge(ShapeOf(global), Passes);
        Report("start", best);
        if (std::getenv("OBJECT_SEARCH_FRAMES") != nullptr) {
            for (size_t i = 0; i < best.seen.spread.size() && i < 258; ++i) std::printf("%zu %.1f\n", i + 1, best.seen.spread[i]);
        }
    }
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    for (int restart = 0; elapsed() < seconds; ++restart) {
        Point p = global;
        if (restart > 0)
            for (double& c : p) c += 0.02 * std::fabs(c) * normal(random);
        Score here = Judge(ShapeOf(p));
        double sigma = 1;
        for (int stall = 0; stall < 1500 && elapsed() < seconds;) {
            Point q = p;
            // Steps in proportion to each number's size.
            if (random() % 3 == 0) {
                for (double& c : q) c += 0.3 * sigma * 0.05 * (std::fabs(c) + 4) * normal(random);
            } else {
                double& c = q[random() % Unknowns];
                c += sigma * 0.05 * (std::fabs(c) + 4) * normal(random);
            }
            const Score s = Judge(ShapeOf(q));
            if (s.value > here.value + 1e-9) {
                p = q, here = s, sigma *= 1.3, stall = 0;
            } else {
                if (s.value >= here.value) p = q;
                sigma *= 0.97, ++stall;
            }
            sigma = std::clamp(sigma, 0.02, 5.0);
            if (here.value > best.value) best = here, global = p;
        }
        std::printf("restart %d (%.0f s): ", restart, elapsed());
        Report("best", best);
        std::fflush(stdout);
    }
    Report("found", Judge(ShapeOf(global), Passes));
    Print(ShapeOf(global));
    return 0;
}
