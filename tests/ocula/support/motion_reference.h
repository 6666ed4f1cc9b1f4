// Plain, slow implementations of the motion detector's steps on byte planes,
// written straight from the algorithm's description, for the tests to check
// the fast code against.
#pragma once

#include <cstdint>
#include <vector>

namespace motion_ref {

constexpr int W = 320;
constexpr int H = 240;
using Plane = std::vector<unsigned char>;  // W * H bytes, or 3 * W * H for colour

// Smoothed level of every pixel (border 0), any width and height.
Plane Smooth(const unsigned char* frame, int width, int height);
// Gray level of a smoothed level v (three equal bytes).
int Gray(int v);

// Planes of width x height bytes (W x H unless given).
void CrossSpread(const Plane& source, Plane& target, int width = W, int height = H);
void BoxDilate(const Plane& source, Plane& target, int width = W, int height = H);

// The mask from the oldest, previous and newest gray frames.
Plane MotionMask(const Plane& oldest, const Plane& previous, const Plane& newest, int olderThreshold = 10,
                 int newerThreshold = 10, int width = W, int height = H);

// Labels of the one-scan labelling of a byte mask (255 = set).
std::vector<int32_t> Label(const Plane& mask);

}  // namespace motion_ref
