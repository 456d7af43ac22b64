#include "parts/object3d/object3d.h"

#include <cstring>

#include "gfx/display.h"
#include "parts/object3d/geometry.h"
#include "parts/object3d/raster.h"
#include "pc/pc.h"

namespace {

constexpr LongInt LastPass = 665;
constexpr LongInt FadeInBefore = 64;   // passes 1..63 fade in
constexpr LongInt FadeOutAfter = 600;  // passes 601..665 fade out to -1
constexpr int Axes = 3;

// Spin state: angles of 256 steps a turn, one switch per axis, one step.
Byte Angle[Axes];
bool Spinning[Axes];
Integer AngleStep;
LongInt PassCount;

// Colour i is (i div 5, i div 5, i div 3) over a dark purple 0. Built in the
// DAC and read back, so the blue of 192..255 comes back as its low six bits.
void BuildPalette() {
    for (int i = 0; i < 256; ++i) SetColor(Byte(i), Byte(i / 5), Byte(i / 5), Byte(i / 3));
    SetColor(0, 6, 0, 12);
    for (int i = 0; i < 256; ++i)
        GetColor(Byte(i), WorkPalette[3 * i], WorkPalette[3 * i + 1], WorkPalette[3 * i + 2]);
}

void HandleKey() {
    if (!pc::KeyPressed()) return;
    switch (pc::UpCase(pc::ReadKey())) {
        case 'X': Spinning[0] = !Spinning[0]; break;
        case 'Y': Spinning[1] = !Spinning[1]; break;
        case 'Z': Spinning[2] = !Spinning[2]; break;
        case '+': AngleStep = Integer(AngleStep + 1); break;
        case '-': AngleStep = Integer(AngleStep - 1); break;
        default: break;
    }
}

}  // namespace

void DrawObject(Pic target) {
    for (int f = 0; f < FaceCount; ++f) {
        const FaceRecord& face = Faces[f];
        const VertexRecord& a = ViewVertices[face.vertex[0] - 1];
        const VertexRecord& b = ViewVertices[face.vertex[1] - 1];
        const VertexRecord& c = ViewVertices[face.vertex[2] - 1];
        DrawGouraudTriangle(a.screen_x, a.screen_y, ShadingValue(a),
                            b.screen_x, b.screen_y, ShadingValue(b),
                            c.screen_x, c.screen_y, ShadingValue(c),
                            0, 0, ScreenWidth - 1, ScreenHeight - 1, target);
    }
}

void RunObjectPart() {
    // Set-up.
    BuildRotationTables();
    AllocScreenBuffer();
    ClearScreen(ScreenBuffer, 0);
    LoadObject();
    for (bool& on : Spinning) on = true;
    AngleStep = 1;
    SetGraphicsMode();
    std::memcpy(ViewVertices, ModelVertices, sizeof ViewVertices);
    BuildPalette();
    Angle[0] = 1;
    Angle[1] = 0;
    Angle[2] = 0;
    PassCount = 0;
    // From here the model is its own zero-angle rotation.
    TransformObject(0, 0, 0);
    std::memcpy(ModelVertices, ViewVertices, sizeof ModelVertices);
    for (int i = 0; i < 256; ++i) SetColor(Byte(i), 0, 0, 0);

    // Each pass shows what the previous one drew, then draws the next view.
    LongInt n = 0;
    do {
        WaitRetrace();
        CopyScreen(ScreenBuffer, Screen());
        ClearScreen(ScreenBuffer, 0);
        SortFaces();
        ProjectVertices();
        DrawObject(ScreenBuffer);
        TransformObject(Angle[0], Angle[1], Angle[2]);
        for (int axis = 0; axis < Axes; ++axis)
            if (Spinning[axis]) Angle[axis] = Byte(Angle[axis] + AngleStep);
        HandleKey();
        n = ++PassCount;
        if (n < FadeInBefore) FadeWorkPalette(Word(n));
        // The last pass sends level -1 (65535), which fades to black.
        if (n > FadeOutAfter) FadeWorkPalette(Word(LastPass - 1 - n));
    } while (n < LastPass);

    FreeScreenBuffer();
}
