// Reference ellipsoids and grid constants of the national axes and of UTM.
//
// The values are the stored constants of the system, with every digit that is
// stored and no more.  Several quantities appear in more than one rounding
// (degrees per radian, the Oslo meridian); each routine uses the rounding it
// was fitted with, so results agree to the millimetre only with these values.
// The different roundings are deliberate: do not unify them.
#pragma once

#include <array>
#include <cstdint>

namespace fylk {

// Ellipsoid numbers: 1 Bessel (MRB 1948), 2 International 1924 (ED50),
// 3 GRS80 (EUREF89).
struct Ellipsoid {
  double a;            // semi-major axis (m)
  double f;            // flattening
  double e_isometric;  // eccentricity used by isometric_latitude
  double e_inverse;    // eccentricity used by latitude_from_isometric
};

inline constexpr std::array<Ellipsoid, 3> kEllipsoids{{
    {6377492.0176, 0.003342773181, 0.08169683121, 0.08169683122},
    {6378388.0, 0.003367003367, 0.08199189, 0.08199189},
    {6378137.0, 0.003352810681, 0.08181919103, 0.081819191},
}};

inline constexpr bool valid_ellipsoid(std::int32_t k) { return k >= 1 && k <= 3; }
// Requires valid_ellipsoid(k).
inline constexpr const Ellipsoid& ellipsoid(std::int32_t k) { return kEllipsoids[k - 1]; }

// The axis change uses Bessel's flattening with one digit more.
inline constexpr double kBesselFlatteningAxisChange = 0.0033427731816;

// Northing of the national axes is counted from 58 deg N: x = M(phi) - M(58).
inline constexpr double kNorthing58 = 6430707.9193;

// Central meridians of the eight MRB 1948 axes in units of 10 arcminutes east
// of the Oslo meridian.
inline constexpr std::array<std::int32_t, 8> kAxisMeridian10{-28, -14, 0, 15, 37, 61, 85, 110};
inline constexpr bool valid_axis(std::int32_t axis) { return axis >= 1 && axis <= 8; }
// Requires valid_axis(axis).
inline constexpr double axis_meridian10(std::int32_t axis) { return kAxisMeridian10[axis - 1]; }

// The Oslo meridian east of Greenwich, in the roundings of the routines that
// use it.
inline constexpr double kOsloForward = 0.1871502013;   // axis -> national geographic
inline constexpr double kOsloBackward = 0.18715020125; // national geographic -> axis
inline constexpr double kOsloDriver = 0.187150201332923;  // interface type-5 longitudes

// Angle factors.
inline constexpr double kDegPerRad = 57.2957795131;        // zone meridians, county formulas
inline constexpr double kDegPerRadBackward = 57.295779513; // backward county link
inline constexpr double kTenMinPerRad = 343.774677078;     // axis longitudes
inline constexpr double kRadPerTenMin = 0.002908882086813704;  // axis change
inline constexpr double kSixDegPerRad = 9.54929658517;     // UTM zone from a longitude

// UTM.
inline constexpr double kUtmScale = 0.9996;
inline constexpr double kUtmFalseEasting = 500000.0;
inline constexpr double kSouthernNorthing = 10000000.0;

}  // namespace fylk
