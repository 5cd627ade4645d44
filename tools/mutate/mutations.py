"""The mutations that tools/mutate/mutate.py applies, one at a time.

Each is (file, exact old text, new text, description); the old text must occur
exactly once in the file.  The first seven are faults that the suite once
let pass; the rest guard the results that have no outside reference (the
county formulas and their edges, the national formula, the zone and axis
rules, the height model on the geocentric road) and the success paths of the
converter and the Python module.
"""

MUTATIONS = [
    # ---- faults the suite once let pass ------------------------------------------------
    ("commonlandsformel/national_formula.cpp",
     "{5.057, 4.218, 1.621, 1.571},", "{5.057, 4.218, 1.721, 1.571},",
     "national formula: cell 1's northing shift 1.621 -> 1.721"),
    ("commonlandsformel/chain.cpp",
     "kApproxLatShift = 5.62e-05;", "kApproxLatShift = 5.62e-04;",
     "chain: the approximate latitude shift of the ED50 area test x 10"),
    ("fylkren/traw.cpp",
     "(residual[1] * cos_lat * cos_lat + residual[0])", "(residual[0])",
     "fylkren: the variance without the longitude residual"),
    ("fylkold/traw.cpp",
     "kShiftLat[3] = {1.2727e-05,", "kShiftLat[3] = {-1.2727e-05,",
     "fylkold: sign of the backward area test's latitude shift"),
    ("commonlandsformel/gdtrac.cpp",
     "                           char* pass3, int32_t* count, char* names) {\n"
     "  fylk::PassThrough pass{status, pass1, pass2, pass3, count, names};",
     "                           char* pass3, int32_t* count, char* names) {\n"
     "  int32_t own_count = 0;\n  char own_names[160] = {};\n"
     "  (void)count;\n  (void)names;\n"
     "  fylk::PassThrough pass{status, pass1, pass2, pass3, &own_count, own_names};",
     "GeoTrans2 passes its own count and names instead of the caller's"),
    ("commonlandsformel/chain.cpp",
     "constexpr double kLat64 = 1.117010721;", "constexpr double kLat64 = 1.125737367;",
     "automatic UTM zone: the widened zone 32 ends at 64.5 N instead of 64 N"),
    ("commonlandsformel/tm_project.cpp",
     "0.0, 1.500375911195,", "0.0, 1.500375912195,",
     "tm_project: GRS80 forward centre q0 + 1e-9"),
    # ---- county formulas and the county area -----------------------------------------------
    ("commonfylkesformler/finomr.cpp",
     "    {widen(59.9862f), widen(6.1801f)},", "    {widen(59.9852f), widen(6.1801f)},",
     "county polygon: the northern vertex 111 m south"),
    ("fylkold/traw.cpp",
     "constexpr double kCovarianceDistance = 0.069;", "constexpr double kCovarianceDistance = 0.07;",
     "fylkold: the covariance's first zero at 0.070 degrees"),
    ("fylkren/traw.cpp",
     "{0.0001, 0.0004, 0.0025, 0.01, 0.04, 1.0}", "{0.0001, 0.0004, 0.0030, 0.01, 0.04, 1.0}",
     "fylkren: the limit between classes -3 and -4 (and -13, -14) moved"),
    ("fylkren/traw.cpp",
     "constexpr double kCoincidence = 2e-7;", "constexpr double kCoincidence = 2e-9;",
     "fylkren: the coincidence radius 50 m -> 5 m"),
    ("fylkren/traw.cpp",
     "constexpr int kMinCandidates = 5;", "constexpr int kMinCandidates = 4;",
     "fylkren: the approximate shift below 4 common points instead of 5"),
    ("fylkren/traw.cpp",
     "                                                -0.00010155930067412555,",
     "                                                -0.00010255930067412555,",
     "fylkren: the approximate shift's latitude term + 1e-6 (about 10 cm at the edges)"),
    ("commonfylkesformler/ekstra.cpp",
     "    {5, 4, {0, 1, 2, 3}},   // 2: \"N,E,P\"", "    {5, 4, {0, 1, 3, 2}},   // 2: \"N,E,P\"",
     "extra points: the MRB 1948 northing and easting exchanged in the N,E,P order"),
    ("commonlandsformel/helmre.cpp",
     "    {466705373, -48153626, 466701635, -48153700},",
     "    {466705373, -48153626, 466701735, -48153700},",
     "local plane system: one common point 10 cm off in MRB 1948"),
    # ---- national formula, zones and axes ---------------------------------------------------
    ("commonlandsformel/national_formula.cpp",
     "constexpr std::array<double, 11> kCellLimits{-160000, -30000, 350000,",
     "constexpr std::array<double, 11> kCellLimits{-150000, -30000, 350000,",
     "national formula: the first cell limit -160000 -> -150000"),
    ("commonlandsformel/county_link.cpp",
     "constexpr double kAxis3Latitude = 1.1112;", "constexpr double kAxis3Latitude = 1.1122;",
     "backward county link: axis 3 south of 63.72 N instead of 63.67 N"),
    ("commonlandsformel/normalise_utm_zone.cpp",
     "{{1505686.6, -123.518632,", "{{1505686.6, -123.418632,",
     "zone borders: a B2 curve coefficient"),
    # ---- height model on the geocentric road --------------------------------------------------
    ("commonlandsformel/chain.cpp",
     "lambda = lon, h = n + height;", "lambda = lon, h = height - n;",
     "geocentric road: the height model subtracted instead of added"),
    ("commonlandsformel/styr.cpp",
     "if (height_code != 0 && error <= 0) error = height_code + 200;",
     "if (height_code != 0 && error < 0) error = height_code + 200;",
     "a failed height lookup on a delivered road reported as success"),
    # ---- the converter and the Python module ---------------------------------------------------
    ("tools/fylktrans/fylktrans.cpp",
     "  if (o_.common_points && lib->basis() == Basis::Old) {\n    if (!r || r->count < 0) {",
     "  if (o_.common_points) {\n    if (!r || r->count < 0) {",
     "fylktrans: count and names printed for fylkren too"),
    ("python/fylk/__init__.py",
     "    k = min(count.value, 20)", "    k = min(count.value, 19)",
     "Python: the last common point's name dropped"),
]
