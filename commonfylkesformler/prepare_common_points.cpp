// The working table of the county formula: the common points that the
// interpolation searches, built from the built-in table of the deliverable,
// the extra points and extra_mode.
//
//   mode 0    the built-in table in its stored order (ascending lat + dlat)
//   mode 1    the built-in table followed by the extra points, sorted by lat
//   mode 2    the extra points alone, sorted by lat
//   mode 10   fylkold only: the table prepared by an earlier call, unchanged
//
// Modes 1 and 2 leave extra_mode at 0 for the rest of the call.  Any other
// mode (EkstrapktOn takes the mode unchecked) works as mode 0: the built-in
// table.  The extra-point count is taken within 0..2500.
//
// The sort is an exchange sort by lat: for i = 1..N, every later row k with
// lat(k) < lat(i) is swapped with row i.  Equal latitudes are never swapped
// with each other directly, and which of two equal rows ends first follows
// from the order of the swaps; the interpolation depends on that order.  When
// all latitudes are distinct numbers the result is simply the ascending order,
// which a library sort finds in N log N; otherwise the exchange sort runs as
// written (quadratic in N).
//
// fylkold then removes duplicates: walking i = 1, 2, ..., a row i + 1 that
// lies within 1.8e-7 degrees of row i in lon and less than 1.8e-7 degrees
// above it in lat (signed difference) is removed, and i moves on in either
// case; so the earlier row stays, and the row that moved up into place i + 1
// is compared only with its own successor.  fylkren removes no duplicates.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common_points.hpp"
#include "county_formula.hpp"
#include "module_state.hpp"

namespace fylk {

namespace {

constexpr double kDuplicateLimit = 1.8e-7;  // degrees

using WorkingTable = CommonPointArrays<kMaxWorkingPoints>;

void swap_rows(WorkingTable& t, std::size_t i, std::size_t k) {
  std::swap(t.name[i], t.name[k]);
  std::swap(t.lat[i], t.lat[k]);
  std::swap(t.lon[i], t.lon[k]);
  std::swap(t.dlat[i], t.dlat[k]);
  std::swap(t.dlon[i], t.dlon[k]);
}

void exchange_sort(WorkingTable& t, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = i + 1; k < n; ++k)
      if (t.lat[k] < t.lat[i]) swap_rows(t, i, k);
}

struct Row {
  PointName name;
  double lat, lon, dlat, dlon;
};

// The exchange sort's result: the ascending order when the latitudes are
// distinct numbers, the exchange sort itself otherwise.
void sort_by_latitude(WorkingTable& t, std::size_t n) {
  const auto end = t.lat.begin() + static_cast<std::ptrdiff_t>(n);
  if (std::any_of(t.lat.begin(), end, [](double v) { return std::isnan(v); })) {
    exchange_sort(t, n);
    return;
  }
  std::vector<Row> rows(n);
  for (std::size_t i = 0; i < n; ++i) rows[i] = {t.name[i], t.lat[i], t.lon[i], t.dlat[i], t.dlon[i]};
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.lat < b.lat; });
  for (std::size_t i = 1; i < n; ++i) {
    if (!(rows[i - 1].lat < rows[i].lat)) {  // equal latitudes: the order of the swaps decides
      exchange_sort(t, n);
      return;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    t.name[i] = rows[i].name;
    t.lat[i] = rows[i].lat;
    t.lon[i] = rows[i].lon;
    t.dlat[i] = rows[i].dlat;
    t.dlon[i] = rows[i].dlon;
  }
}

bool duplicate(const WorkingTable& t, std::size_t i, std::size_t next) {
  return t.lat[next] - t.lat[i] < kDuplicateLimit &&
         std::fabs(t.lon[next] - t.lon[i]) < kDuplicateLimit;
}

// Returns the new count.
std::size_t remove_duplicates(WorkingTable& t, std::size_t n) {
  // Walking the rows as they stand before any removal: after a removal the
  // walk continues at the row behind the removed one.
  std::size_t kept = 0;
  std::size_t j = 0;
  while (j < n) {
    const bool remove_next = j + 1 < n && duplicate(t, j, j + 1);
    if (kept != j) {
      t.name[kept] = t.name[j];
      t.lat[kept] = t.lat[j];
      t.lon[kept] = t.lon[j];
      t.dlat[kept] = t.dlat[j];
      t.dlon[kept] = t.dlon[j];
    }
    ++kept;
    j += remove_next ? 2 : 1;
  }
  return kept;
}

void copy_builtin(WorkingTable& t, const BuiltinTable& builtin, std::size_t at) {
  const auto n = static_cast<std::size_t>(builtin.count);
  for (std::size_t i = 0; i < n; ++i) {
    t.name[at + i] = builtin.name ? builtin.name[i] : PointName{' ', ' ', ' ', ' ',
                                                                ' ', ' ', ' ', ' '};
    t.lat[at + i] = builtin.lat[i];
    t.lon[at + i] = builtin.lon[i];
    t.dlat[at + i] = builtin.dlat[i];
    t.dlon[at + i] = builtin.dlon[i];
  }
}

void copy_extra(WorkingTable& t, const CommonPointArrays<kMaxExtraPoints>& extra,
                std::size_t count, std::size_t at) {
  std::copy_n(extra.name.begin(), count, t.name.begin() + static_cast<std::ptrdiff_t>(at));
  std::copy_n(extra.lat.begin(), count, t.lat.begin() + static_cast<std::ptrdiff_t>(at));
  std::copy_n(extra.lon.begin(), count, t.lon.begin() + static_cast<std::ptrdiff_t>(at));
  std::copy_n(extra.dlat.begin(), count, t.dlat.begin() + static_cast<std::ptrdiff_t>(at));
  std::copy_n(extra.dlon.begin(), count, t.dlon.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

void prepare_common_points(TableVariant variant) {
  ModuleState& state = module_state();
  WorkingTable& table = state.common_points;
  const bool old_basis = variant == TableVariant::Old;
  const std::int16_t mode = state.extra_mode;
  if (old_basis && mode == kTablePrepared) return;

  const BuiltinTable& builtin = builtin_common_points();
  const auto extra_count = static_cast<std::size_t>(
      std::clamp(state.extra_points.count, std::int32_t{0},
                 static_cast<std::int32_t>(kMaxExtraPoints)));
  std::size_t n = 0;
  if (mode == kExtraAdded) {
    copy_builtin(table, builtin, 0);
    copy_extra(table, state.extra_points, extra_count, static_cast<std::size_t>(builtin.count));
    n = static_cast<std::size_t>(builtin.count) + extra_count;
  } else if (mode == kExtraAlone) {
    copy_extra(table, state.extra_points, extra_count, 0);
    n = extra_count;
  } else {
    copy_builtin(table, builtin, 0);
    n = static_cast<std::size_t>(builtin.count);
  }
  const bool sorted = mode == kExtraAdded || mode == kExtraAlone;
  if (sorted) {
    state.extra_mode = kExtraOff;
    sort_by_latitude(table, n);
  }
  // Modes at or above 10 other than 10 itself are taken as mode 0 but, like
  // mode 10, are not searched for duplicates (the built-in table has none).
  if (old_basis && mode < kTablePrepared) n = remove_duplicates(table, n);
  table.count = static_cast<std::int32_t>(n);
  ++state.common_points_version;
}

}  // namespace fylk
