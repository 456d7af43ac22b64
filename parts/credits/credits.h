// The credits: a tunnel of 16 rings of 32 particles flying at the viewer over
// flickering noise, the heading and eight credit lines, a hint shown while the
// last eleven keys typed spell CreditsCode, a whitening, then the finale (a
// zooming XOR band that fades in from white and out to white, and a
// television switch-off).
#pragma once

#include <string>

#include "pc/types.h"

void RunCredits();

// One tunnel particle: position relative to the tunnel centre, depth 1..255
// (255 = far away).
struct TunnelParticle {
    Integer X;
    Integer Y;
    Byte Z;
};

// The tunnel centre for ring angle 0..339: a circle of radius 33 about
// (160, 100), three turns per 340 frames.
void TunnelCentre(Integer ringAngle, Integer& cx, Integer& cy);

// Screen position of a particle before it moves on. SY's product with the
// sway table is a 16-bit value, so it wraps for near particles.
Integer ProjectX(const TunnelParticle& p, Integer cx);
Integer ProjectY(const TunnelParticle& p, Integer ringAngle, Integer cy);

// One frame of flight: the particle sways about its base (bx, by) and comes
// two steps nearer; one that has passed the viewer (depth 1 or 2) restarts
// at depth 255 from (100, 100).
void AdvanceParticle(TunnelParticle& p, Integer bx, Integer by, Integer ringAngle);

// "TRY VELDRA " + the upper-cased AccessWord + "!".
std::string CreditsHint();

// The finale band, rows 50..148 of the screen, texture scale f (1 = coarse).
void DrawXorPattern(Word f);
