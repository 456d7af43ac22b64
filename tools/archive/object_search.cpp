// Developer tool: searches the proportions, the size and the pose of the 3D
// object's coil (tools::Coil). Each candidate is painted with PaintCoil and
// shown through the object part's own rotation, projection, painter's order
// and Gouraud rasteriser, pass by pass with the part's spin. The score
// weighs, frame by frame, the spread of the colours drawn (5th to 95th
// percentile) in the worst frames, the share of the screen the object
// covers (largest 32..40 %, median at least 25 %) and how often its
// nearest faces reach the bright end of the ramp (index 172 or more in two
// thirds of the frames); self-intersecting or degenerate meshes are pushed
// away, and the cross-section is held round and thick. A (1+1) evolution
// strategy with restarts from the best found.
//
//   object_search [options]
//     --seconds S     search for S seconds (default 600; 0 only reports)
//     --seed N        random seed (default 1)
//     --from FILE     start from the shape in FILE (the Coil's 16 numbers in
//                     its order) instead of the archive's
//     --corners C     the cross-section's corners, 4, 7 or 8 (default: the
//                     start shape's)
//     --frames        list the figures of every frame of the start shape
//     --patch DAT     write the best shape's object into the archive DAT, so
//                     the demo shows it: veldra --data DIR --shot ...
//   It prints the best shape as C++ (the Hero line of object_mesh.cpp).
//   scripts/measure-object.sh measures the built demo's object the same way.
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
#include <string>
#include <vector>

#include "common/archive_layout.h"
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
constexpr int PicturePixels = 64000;
constexpr int Bright = 172;  // the goal is 170; a little room to spare

struct Mesh {
    std::uint8_t vertex_bytes[600];
    std::uint8_t face_bytes[960];
    int v[Vertices][3];
    int f[Triangles][3];  // 1-based
};

Mesh Paint(const tools::Coil& shape) {
    Mesh m;
    tools::PaintCoil(shape, m.vertex_bytes, m.face_bytes);
    auto field = [](const std::uint8_t* at) { return int(std::int16_t(at[0] | (at[1] << 8))); };
    for (int i = 0; i < Vertices; ++i)
        for (int k = 0; k < 3; ++k) m.v[i][k] = field(m.vertex_bytes + i * 10 + 2 * k);
    for (int i = 0; i < Triangles; ++i)
        for (int k = 0; k < 3; ++k) m.f[i][k] = field(m.face_bytes + i * 8 + 2 * k);
    return m;
}

struct Frame {
    double spread;  // 5th to 95th percentile, interpolated within a colour
    int pixels;
    int brightest;
};

struct Seen {
    std::vector<Frame> frames;  // those that show the object
    double least_spread = 0;    // the worst frame's
    double low_spread = 0;      // mean of the ten worst
    double most = 0, median = 0, least = 0;  // coverage, share of the screen
    double bright = 0;          // share of frames whose brightest index is Bright or more
    int olive = 0;              // frames that draw an index of 192 or more
};

// The frames of the part: the object loaded, turned by (0, 0, 0) once, then
// each pass sorting, projecting and drawing the view the previous pass
// turned, the three angles each one step further.
Seen Watch(const Mesh& m, int passes) {
    static bool tables = false;
    static Byte picture[PicturePixels];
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
    Byte angle = 1;
    for (int pass = 1; pass < passes; ++pass) {
        SortFaces();
        ProjectVertices();
        std::memset(picture, 0, sizeof picture);
        DrawObject(picture);
        int count[256] = {};
        int pixels = 0, brightest = 0;
        for (Byte c : picture)
            if (c != 0) ++count[c], ++pixels, brightest = std::max<int>(brightest, c);
        if (pixels > 0) {
            int sum = 0;
            double f5 = -1, f95 = -1;
            for (int c = 1; c < 256; ++c) {
                const int before = sum;
                sum += count[c];
                if (f5 < 0 && 20 * sum >= pixels) f5 = c - 1 + (pixels * 0.05 - before) / count[c];
                if (f95 < 0 && 20 * sum >= 19 * pixels) f95 = c - 1 + (pixels * 0.95 - before) / count[c];
            }
            seen.frames.push_back({f95 - f5, pixels, brightest});
        }
        TransformObject(Byte(angle), Byte(angle - 1), Byte(angle - 1));
        angle = Byte(angle + 1);
    }
    std::vector<double> spread, cover;
    int bright = 0;
    for (const Frame& f : seen.frames) {
        spread.push_back(f.spread);
        cover.push_back(double(f.pixels) / PicturePixels);
        bright += f.brightest >= Bright;
        seen.olive += f.brightest >= 192;
    }
    std::sort(spread.begin(), spread.end());
    std::sort(cover.begin(), cover.end());
    seen.least_spread = spread.front();
    for (size_t i = 0; i < 10; ++i) seen.low_spread += spread[i] / 10;
    seen.least = cover.front();
    seen.median = cover[cover.size() / 2];
    seen.most = cover.back();
    seen.bright = double(bright) / double(seen.frames.size());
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

// The search works on the coil's numbers as reals, all but the corners.
constexpr int Unknowns = 15;
using Point = std::array<double, Unknowns>;

tools::Coil ShapeOf(const Point& p, int corners) {
    auto whole = [](double v) { return std::int32_t(std::lround(v)); };
    tools::Coil r{};
    for (int k = 0; k < 3; ++k) r.axis[k] = whole(p[size_t(k)]), r.gap[k] = whole(p[size_t(3 + k)]);
    if (r.axis[0] == 0 && r.axis[1] == 0 && r.axis[2] == 0) r.axis[2] = 1;
    if (r.gap[0] == 0 && r.gap[1] == 0 && r.gap[2] == 0) r.gap[0] = 1;
    r.gap_angle = std::clamp(whole(p[6]), 200, 2400);
    r.rise = std::clamp(whole(p[7]), 0, 900);
    r.bend = std::clamp(whole(p[13]), 0, 400);
    r.bend_phase = whole(p[14]);
    // A solid body: the cross-section at least a quarter of the bend's
    // radius across and nearly round (a quarter wider or higher at most).
    r.half_height = std::clamp(whole(p[8]), 64, 200);
    r.half_thickness = std::clamp(whole(p[9]), std::max(64, r.half_height * 4 / 5), std::min(200, r.half_height * 5 / 4));
    r.end_scale = std::clamp(whole(p[10]), 0, 150);
    r.end_overhang = std::clamp(whole(p[11]), 10, 400);
    r.corners = corners;
    // Inside z = 71 at every angle (the rotation's rounding adds up to 2).
    r.reach_tenths = std::clamp(whole(p[12]), 300, 690);
    return r;
}

Point PointOf(const tools::Coil& r) {
    return {double(r.axis[0]), double(r.axis[1]), double(r.axis[2]), double(r.gap[0]), double(r.gap[1]),
            double(r.gap[2]), double(r.gap_angle), double(r.rise), double(r.half_height),
            double(r.half_thickness), double(r.end_scale), double(r.end_overhang), double(r.reach_tenths), double(r.bend), double(r.bend_phase)};
}

struct Score {
    double value;
    Seen seen;
    Soundness soundness;
};

// Hinge: how far v falls short of the goal (0 once reached).
double Short(double v, double goal) { return std::max(0.0, goal - v); }

Score Judge(const tools::Coil& shape, int passes = DistinctPasses) {
    const Mesh m = Paint(shape);
    Score s{0, Watch(m, passes), Inspect(m)};
    const Seen& w = s.seen;
    // Spread counts up to where every frame clearly reads as deep.
    s.value = std::min(w.least_spread, 70.0) + 0.3 * std::min(w.low_spread, 80.0);
    // Size: each per cent of the screen off the goal costs 4.
    s.value -= 400 * (Short(w.most, 0.32) + Short(0.40, w.most) + Short(w.median, 0.25));
    // Brightness: each per cent of frames short of two thirds costs 3.
    s.value -= 300 * Short(w.bright, 2.0 / 3);
    s.value -= 100.0 * w.olive / double(w.frames.size());
    s.value -= 4.0 * s.soundness.crossings;
    if (s.soundness.least_area < 6) s.value -= (6 - s.soundness.least_area) * 2;
    return s;
}

void Report(const char* what, const Score& s) {
    const Seen& w = s.seen;
    std::printf("%s: spread worst %.1f (ten worst %.1f), coverage %.1f..%.1f %% (median %.1f), "
                "brightest >= %d in %.0f %% of %zu frames, olive %d, crossings %d, least area %.1f, score %.2f\n",
                what, w.least_spread, w.low_spread, 100 * w.least, 100 * w.most, 100 * w.median, Bright,
                100 * w.bright, w.frames.size(), w.olive, s.soundness.crossings, s.soundness.least_area, s.value);
}

void Print(const tools::Coil& r) {
    std::printf("const Coil Hero = {{%d, %d, %d}, {%d, %d, %d}, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d};\n",
                r.axis[0], r.axis[1], r.axis[2], r.gap[0], r.gap[1], r.gap[2], r.gap_angle, r.rise, r.bend,
                r.bend_phase, r.half_height,
                r.half_thickness, r.end_scale, r.end_overhang, r.corners, r.reach_tenths);
}

bool Patch(const std::string& path, const tools::Coil& shape) {
    const Mesh m = Paint(shape);
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (f == nullptr) return false;
    const bool ok = std::fseek(f, long(archive::ObjectVertices.offset), SEEK_SET) == 0 &&
                    std::fwrite(m.vertex_bytes, 1, sizeof m.vertex_bytes, f) == sizeof m.vertex_bytes &&
                    std::fwrite(m.face_bytes, 1, sizeof m.face_bytes, f) == sizeof m.face_bytes;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 600;
    unsigned seed = 1;
    std::string from, patch;
    int corners = 0;
    bool frames = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--seconds" && more) seconds = std::atof(argv[++i]);
        else if (a == "--seed" && more) seed = unsigned(std::atoi(argv[++i]));
        else if (a == "--from" && more) from = argv[++i];
        else if (a == "--corners" && more) corners = std::atoi(argv[++i]);
        else if (a == "--patch" && more) patch = argv[++i];
        else if (a == "--frames") frames = true;
        else return std::fprintf(stderr, "object_search: unknown option %s (see the file's header)\n", a.c_str()), 2;
    }

    tools::Coil start = tools::Hero;
    if (!from.empty()) {
        std::FILE* file = std::fopen(from.c_str(), "r");
        if (file == nullptr) return std::perror(from.c_str()), 1;
        std::int32_t* fields[] = {&start.axis[0], &start.axis[1], &start.axis[2], &start.gap[0], &start.gap[1],
                                  &start.gap[2], &start.gap_angle, &start.rise, &start.bend, &start.bend_phase, &start.half_height,
                                  &start.half_thickness, &start.end_scale, &start.end_overhang, &start.corners,
                                  &start.reach_tenths};
        for (std::int32_t* field : fields)
            if (std::fscanf(file, "%d%*[ ,{}]", field) != 1)
                return std::fprintf(stderr, "%s: 16 numbers expected\n", from.c_str()), 1;
        std::fclose(file);
    }
    if (corners == 0) corners = start.corners;
    if (corners != 4 && corners != 7 && corners != 8)
        return std::fprintf(stderr, "object_search: 4, 7 or 8 corners\n"), 2;
    start.corners = corners;
    Point global = PointOf(start);
    Score best = Judge(ShapeOf(global, corners), Passes);
    Report("start", best);
    if (frames) {
        for (size_t i = 0; i < best.seen.frames.size(); ++i) {
            const Frame& f = best.seen.frames[i];
            std::printf("%zu spread %.1f coverage %.1f %% brightest %d\n", i + 1, f.spread, f.pixels / 640.0,
                        f.brightest);
        }
    }

    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0, 1);
    const auto began = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(); };
    for (int restart = 0; elapsed() < seconds; ++restart) {
        Point p = global;
        if (restart > 0)
            for (double& c : p) c += 0.03 * (std::fabs(c) + 4) * normal(random);
        Score here = Judge(ShapeOf(p, corners));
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
            const Score s = Judge(ShapeOf(q, corners));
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
    const tools::Coil found = ShapeOf(global, corners);
    if (seconds > 0) Report("found", Judge(found, Passes));
    Print(found);
    if (!patch.empty() && !Patch(patch, found)) return std::perror(patch.c_str()), 1;
    return 0;
}
