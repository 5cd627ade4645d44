// national_formula and formula_cell: plane coordinates between the eight MRB
// 1948 projection axes and ED50 UTM zones 32..35, the change of datum
// included, without passing through geographic coordinates.
//
// Method: one fitted complex polynomial of the fourth degree per axis and
// direction, in the variable w = (x - X0)/S + i y/S (axis to UTM) or
// w = ((x, y) - centre) * 1e-8 (UTM to axis), S = 536870.912 m (2^29 mm).
// For axes 1 to 3 (zone 32) the forward polynomial gives a provisional
// position relative to (6800000, 500000), which a plane similarity of one of
// twelve cells completes; the inverse undoes the similarity first, and when
// the provisional position falls in another cell than the one whose
// similarity was undone, it is undone once more with that cell (and a third
// disagreement takes the mean of the two provisional positions).
//
// Accuracy: axis -> UTM -> axis returns the input to 0.24 mm within 300 km of
// the axis centre X0 and 150 km of the central meridian, and to 9 mm over
// the axis's whole range of national x.  The zone-32 cell corrections jump by
// up to 6 m across a cell limit, so a round trip whose two legs fall in
// different cells comes back off by that jump.  There is no easting check;
// far from the axes the polynomials lose their meaning.
//
// The automatic axes of zones 33 and 35 follow the axis borders as quadratic
// curves in the UTM northing.
//
// A coordinate that is not a finite number, or a result that is not, gives
// 60 (the range tests are written so that a NaN fails them).
#include "national_formula.hpp"

#include <array>
#include <cmath>
#include <complex>

#include "grid_constants.hpp"

namespace fylk {
namespace {

using Complex = std::complex<double>;

constexpr std::int32_t kBeyondNorthernLimit = 10;
constexpr std::int32_t kBadAxis = 41;
constexpr std::int32_t kBadZone = 42;
constexpr std::int32_t kBadNorthing = 43;
constexpr std::int32_t kNotFinite = 60;

constexpr double kScale = 536870.912;  // 2^29 mm
constexpr double kScaleInteger = 536870.0;
constexpr double kInverseUnit = 1e-8;
// Origin of the provisional zone-32 positions.
constexpr double kCellOriginX = 6800000.0;
constexpr double kCellOriginY = 500000.0;
constexpr double kCellNorthernLimit = 1500000.0;

struct Axis {
  std::int32_t zone;
  double lowest_x, highest_x, centre_x;
  std::array<Complex, 5> forward;  // from the fourth power down to the constant
  std::array<Complex, 4> inverse;  // powers 1..4
};

// Forward constants of axes 1..3 are in the frame relative to the cell origin.
constexpr std::array<Axis, 8> kAxes{{
    {32, -50000, 830000, 300000,
     {{{0.121, -0.299}, {1.767, -28.481}, {-50.956, 565.997}, {536287.325, 24053.06},
       {-67496.901, -160874.047}}},
     {{{186.092859842, -8.346463761}, {-1.6405862, -36.6971005}, {25.74637, 341.88343},
       {221.2, 681.73}}}},
    {32, -50000, 830000, 300000,
     {{{0.013, -0.067}, {0.074, -5.906}, {-2.206, 118.305}, {536640.347, 4990.631},
       {-70944.16, -33508.964}}},
     {{{186.328427852, -1.732811246}, {-0.0708423, -7.6551497}, {1.1274, 71.19054},
       {-7.55, 151.41}}}},
    {32, -6000, 1060000, 400000,
     {{{0.053, 0.184}, {0.642, 16.803}, {-17.064, -321.743}, {536523.332, -14189.735},
       {30069.122, 91253.101}}},
     {{{186.254903691, 4.92598843}, {-0.5488147, 20.8327717}, {9.02352, -202.30751},
       {49.6, -418.9}}}},
    {33, 110000, 1430000, 900000,
     {{{0.03, -0.17}, {0.82, -17.961}, {-16.136, 283.836}, {536488.296, 15219.978},
       {7329821.436, 419391.187}}},
     {{{186.247457477, -5.283772687}, {-0.5202992, -18.3818573}, {11.05751, 216.29622},
       {93.98, 381.09}}}},
    {33, 670000, 1630000, 1100000,
     {{{0.038, 0.14}, {0.994, 19.323}, {-17.076, -278.899}, {536452.414, -16389.092},
       {7529815.306, 579208.227}}},
     {{{186.235999345, 5.689673207}, {-0.5507067, 18.0657671}, {12.98417, -232.7147},
       {76.33, -316.56}}}},
    {34, 770000, 1730000, 1300000,
     {{{0.014, -0.008}, {0.01, -1.128}, {-0.095, 15.64}, {536660.865, 975.675},
       {7728548.305, 495475.09}}},
     {{{186.33680224, -0.338769177}, {0.0006273, -1.011912}, {-0.03265, 13.59947},
       {-30.92, 18.26}}}},
    {35, 770000, 1830000, 1300000,
     {{{0.042, -0.17}, {1.308, -21.791}, {-20.071, 288.252}, {536385.8, 18539.914},
       {7729981.558, 417891.157}}},
     {{{186.210507447, -6.43627552}, {-0.637854, -18.6792699}, {16.81867, 262.41595},
       {104.3, 382.95}}}},
    {35, 770000, 1830000, 1300000,
     {{{0.054, 0.176}, {1.256, 21.287}, {-19.024, -280.044}, {536399.941, -18052.407},
       {7729908.152, 579458.078}}},
     {{{186.217141865, 6.267091732}, {-0.6008242, 18.1461514}, {15.88262, -256.37919},
       {71.51, -401.41}}}},
}};

// Similarity of a zone-32 cell: scale term, rotation term, northing and
// easting shift (m).
struct Cell {
  double scale, rotation, shift_x, shift_y;
};

constexpr std::array<Cell, 12> kCells{{
    {5.057, 4.218, 1.621, 1.571},
    {1.648, 6.569, 0.353, 1.097},
    {-0.432, 3.504, 1.11, 0.234},
    {6.785, 3.732, 2.678, 1.706},
    {6.012, 2.368, 2.228, 1.015},
    {5.116, 2.947, 1.59, 0.941},
    {1.239, 1.888, 1.177, 0.574},
    {-1.242, -1.404, 1.803, 1.131},
    {0.799, -1.739, 0.499, 0.503},
    {1.75, 0.805, 1.126, 0.642},
    {2.292, -0.741, 0.752, 0.849},
    {6.195, -1.707, -1.101, 0.741},
}};

// Upper Xr limit of cells 1..11; cells 3, 8 and 11 end their bands, and the
// lower first limit of the next band sends a position beyond them on to 12.
constexpr std::array<double, 11> kCellLimits{-160000, -30000, 350000,  -270000,
                                             -160000, -70000, 130000,  350000,
                                             -70000,  100000, 260000};
constexpr double kWestBandLimit = -100000.0;  // Yr <= this: west band
constexpr double kMiddleBandLimit = 30000.0;  // Yr <= this: middle band

// Automatic axis borders of zones 33 (axes 4 | 5) and 35 (axes 7 | 8).
struct AxisBorder {
  double origin_x, c2, c1, c0;
  double easting(double x) const {
    const double e = x - origin_x;
    return (c2 * e + c1) * e + c0;
  }
};
constexpr AxisBorder kBorder33{7320152.0, 6.12e-11, 0.00176922, 494777.42};
constexpr AxisBorder kBorder35{7710362.0, 5.429e-11, 0.0018159, 495409.12};

const Axis& axis_data(std::int32_t axis) { return kAxes[axis - 1]; }
const Cell& cell_data(std::int32_t cell) { return kCells[cell - 1]; }

bool finite(double u, double v) { return std::isfinite(u) && std::isfinite(v); }

struct Plane {
  double x, y;
};

// Undoes the similarity of `cell` on a zone-32 position.
Plane inverse_similarity(std::int32_t cell, double x, double y) {
  const Cell& c = cell_data(cell);
  const double s = kScaleInteger + c.scale;
  const double dx = x - (c.shift_x + kCellOriginX);
  const double dy = y - (c.shift_y + kCellOriginY);
  const double d = (c.rotation * c.rotation + s * s) / kScale;
  return {(s * dx + c.rotation * dy) / d, (s * dy - c.rotation * dx) / d};
}

std::int32_t zone32_axis(std::int32_t requested, std::int32_t cell) {
  if (requested >= 3) return 3;
  if (requested >= 1) return requested;
  return cell <= 3 ? 1 : (cell <= 8 ? 2 : 3);
}

std::int32_t axis_to_utm(std::int32_t axis, std::int32_t& zone, double x, double y,
                         double& x_out, double& y_out) {
  if (!valid_axis(axis)) return kBadAxis;
  const Axis& a = axis_data(axis);
  zone = a.zone;
  if (!finite(x, y)) return kNotFinite;
  if (!(x >= a.lowest_x && x <= a.highest_x)) return kBadNorthing;

  const Complex w((x - a.centre_x) / kScale, y / kScale);
  Complex z = a.forward[0];
  for (std::size_t k = 1; k < a.forward.size(); ++k) z = z * w + a.forward[k];

  Plane out{z.real(), z.imag()};
  if (axis <= 3) {
    const double xr = z.real(), yr = z.imag();
    const FormulaCell fc = formula_cell(xr, yr);
    if (fc.error != 0) return fc.error;
    const Cell& c = cell_data(fc.cell);
    const double s = kScaleInteger + c.scale;
    out.x = (s * xr - c.rotation * yr) / kScale + c.shift_x + kCellOriginX;
    out.y = (c.rotation * xr + s * yr) / kScale + c.shift_y + kCellOriginY;
  }
  if (!finite(out.x, out.y)) return kNotFinite;
  x_out = out.x;
  y_out = out.y;
  return 0;
}

std::int32_t utm_to_axis(std::int32_t zone, std::int32_t& q, double x, double y,
                         double& x_out, double& y_out) {
  if (zone < 32 || zone > 35) return kBadZone;
  if (!finite(x, y)) return kNotFinite;

  std::int32_t axis = 0;
  Plane p{x, y};
  switch (zone) {
    case 32: {
      FormulaCell fc = formula_cell(x - kCellOriginX, y - kCellOriginY);
      if (fc.error != 0) return fc.error;
      std::int32_t cell = fc.cell;
      Plane first{};
      bool changed = false;
      // At most two similarities: that of the first cell and that of the
      // cell it points to; when the second points elsewhere again, the mean
      // of the two provisional positions is taken.
      for (;;) {
        const Plane r = inverse_similarity(cell, x, y);
        fc = formula_cell(r.x, r.y);
        if (fc.error != 0) return fc.error;
        if (fc.cell == cell) {
          p = r;
          break;
        }
        if (changed) {
          p = {(first.x + r.x) / 2.0, (first.y + r.y) / 2.0};
          break;
        }
        first = r;
        cell = fc.cell;
        changed = true;
      }
      axis = zone32_axis(q, cell);
      break;
    }
    case 33:
      if (q >= 5) axis = 5;
      else if (q >= 1) axis = 4;
      else axis = y > kBorder33.easting(x) ? 5 : 4;
      break;
    case 34:
      axis = 6;
      break;
    default:  // 35
      if (q >= 8) axis = 8;
      else if (q >= 1) axis = 7;
      else axis = y < kBorder35.easting(x) ? 7 : 8;
      break;
  }

  const Axis& a = axis_data(axis);
  const Complex w((p.x - a.forward[4].real()) * kInverseUnit,
                  (p.y - a.forward[4].imag()) * kInverseUnit);
  Complex z(0.0, 0.0);
  for (std::size_t k = a.inverse.size(); k-- > 0;) z = (z + a.inverse[k]) * w;
  const double xo = kScale * z.real() + a.centre_x;
  const double yo = kScale * z.imag();
  if (!finite(xo, yo)) return kNotFinite;
  x_out = xo;
  y_out = yo;
  q = axis;
  return 0;
}

}  // namespace

FormulaCell formula_cell(double xr, double yr) {
  if (!(xr <= kCellNorthernLimit) || std::isnan(yr)) return {0, kBeyondNorthernLimit};
  std::int32_t cell = yr <= kWestBandLimit ? 1 : (yr <= kMiddleBandLimit ? 4 : 9);
  while (cell <= 11 && xr >= kCellLimits[cell - 1]) ++cell;
  return {cell, 0};
}

std::int32_t national_formula(std::int32_t from, std::int32_t& q, double x, double y,
                              double& x_out, double& y_out) {
  if (from <= 10) return axis_to_utm(from, q, x, y, x_out, y_out);
  return utm_to_axis(from, q, x, y, x_out, y_out);
}

}  // namespace fylk
