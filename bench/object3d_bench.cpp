// One pass of the 3D object without the screen copy: sort the faces, project
// the vertices, fill the 112 triangles, rotate to the next view. It has to
// fit a retrace period (14 ms) with room to spare; the span writer alone is
// measured on a large ramp triangle.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/archive_layout.h"
#include "parts/object3d/geometry.h"
#include "parts/object3d/object3d.h"
#include "parts/object3d/raster.h"

namespace {

// The object as the part sees it after its set-up, read from the built
// archive without the emulated DOS.
bool LoadObjectFromDemoDir() {
    std::ifstream dat(std::string(VELDRA_DEMO_DIR) + "/" + archive::FileName, std::ios::binary);
    dat.seekg(archive::ObjectVertices.offset);
    dat.read(reinterpret_cast<char*>(ModelVertices), archive::ObjectVertices.length);
    dat.read(reinterpret_cast<char*>(Faces), archive::ObjectFaces.length);
    if (!dat) return false;
    VertexCount = archive::UsedVertices;
    FaceCount = archive::UsedFaces;
    BuildRotationTables();
    TransformObject(0, 0, 0);
    std::memcpy(ModelVertices, ViewVertices, sizeof ModelVertices);
    return true;
}

void BM_ObjectPass(benchmark::State& state) {
    if (!LoadObjectFromDemoDir()) {
        state.SkipWithError("veldra.dat not built");
        return;
    }
    std::vector<Byte> buffer(PictureBytes, 0);
    Byte angle = 1;
    for (auto _ : state) {
        SortFaces();
        ProjectVertices();
        DrawObject(buffer.data());
        TransformObject(angle, Byte(angle - 1), Byte(angle - 1));
        ++angle;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ObjectPass);

void BM_LargeRampTriangle(benchmark::State& state) {
    std::vector<Byte> buffer(PictureBytes, 0);
    for (auto _ : state) {
        DrawGouraudTriangle(0, 0, 20, 319, 40, 140, 60, 199, 90, 0, 0, 319, 199, buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LargeRampTriangle);

}  // namespace
