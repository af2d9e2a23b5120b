#pragma once
// Plane rotations and rigid transforms in 32-bit floats, for mapping viewer
// touch points onto rotated, offset sections.
#include <cmath>

struct Vector2 {
  float x = 0;
  float y = 0;
};

// A unit complex number (cos a, sin a).
struct Rotation2 {
  float c = 1;
  float s = 0;

  static Rotation2 FromAngle(float radians) { return {std::cos(radians), std::sin(radians)}; }
  Rotation2 Inverse() const { return {c, -s}; }
  Rotation2 operator*(const Rotation2& r) const { return {c * r.c - s * r.s, s * r.c + c * r.s}; }
  Vector2 operator*(const Vector2& v) const { return {c * v.x - s * v.y, s * v.x + c * v.y}; }
};

struct Transform2 {
  Vector2 translation;
  Rotation2 rotation;

  Vector2 Apply(const Vector2& p) const {
    const Vector2 r = rotation * p;
    return {r.x + translation.x, r.y + translation.y};
  }
  Transform2 Inverse() const {
    const Rotation2 inverse = rotation.Inverse();
    const Vector2 t = inverse * translation;
    return {{-t.x, -t.y}, inverse};
  }
};
