/*
 * fylk.h: the C interface of the Revaruvo coordinate-transformation libraries.
 *
 * Two shared libraries export this interface:
 *   libfylkold.so  county formula on the older MRB 1948 basis (collocation on
 *                  the 20 nearest of 798 named common points); 21 entry points.
 *   libfylkren.so  county formula on the renovated MRB 1948 basis (weighted
 *                  plane fit by direction sectors, quality classes); the same
 *                  entry points without SkrivFellespkt (20).
 *
 * Every entry point is exported under its plain name and under the same name
 * with one leading underscore (_TaviTrans); hosts that bind by name use the
 * underscored form.  Every argument, input or output, is passed by pointer.
 * Text arguments are fixed-length character buffers, blank-padded and never
 * NUL-terminated.  Input and output arguments of one call must be distinct
 * variables.
 *
 * Units at the interface: plane coordinates (system types 3, 4, 7, local plane)
 * in metres as (northing, easting); geographic coordinates (types 2, 5, 6) in
 * seconds of arc as (latitude, longitude), east positive; type 5 longitudes
 * are counted from the Oslo meridian (10 deg 43' 22.5" east of Greenwich);
 * type 8 (EUREF89 geocentric) passes X, Y, Z in n, e, h.  The small services
 * (bxtran, gdec, finomr, FinnAkse, FinnSone, merskl, T844) take radians.
 *
 * Error codes (int16 at the interface):
 *     0        success
 *     1..199   failure; the output coordinates are not to be used
 *    <0        a valid result with a remark (fylkren's quality class -1..-7,
 *              -11..-17; GetVref's -1)
 *    270, 271, 273  the road passed through the height model and its lookup
 *              failed (200 + 70, 71, 73); coordinates delivered with N = 0
 *
 *     1  name length 128 or more; InitLutrf: lutrfnor.ini without a usable
 *        [Geoide section (default grid name taken)
 *     5  a file cannot be opened
 *    10  national formula: cell search beyond its northern limit
 *    19  source coordinates outside the range of their system type, or the
 *        point lies outside the county area (county formula)
 *    20  county formula without common points (extra points alone, none
 *        stored, or none with a usable position)
 *    34  local plane zone out of range; no common family of axes or zones;
 *        automatic national axis: the given axis is not 1..8
 *    35  unknown Tavi code or system type, or no road joins the pair
 *    41, 42, 43  national formula: axis, zone or northing out of range
 *    51..54  projection: bad direction, bad ellipsoid, latitude out of reach,
 *        inverse latitude below 0
 *    60  a coordinate, or a result, is not a finite number (bxtran, axis and
 *        zone changes, national formula)
 *    61..64  bxtran: semi-axis, flattening, latitude, longitude out of range
 *    63, 65, 66, 67, 69  extra-points file reader
 *    70, 71, 73  gdec: grid read failure, point outside the grid / no data,
 *        grid file missing or bad
 *    76  backward county link: no axis for the longitude
 *    77  wanted axis outside 1..8 or UTM zone outside 1..60
 *    78  the road gives no usable result: a coordinate that is not a finite
 *        number (for example a target zone far from the point), or one beyond
 *        what the target system holds: latitude beyond +-90 deg, longitude
 *        beyond +-360 deg, a plane coordinate (grid or local plane) beyond
 *        +-20 000 km, a geocentric coordinate or a height beyond +-10 000 km.
 *        Only equal codes or systems, which copy the input, skip this test.
 *    90  road between ED50 and EUREF89 for a point outside the county area
 *    96  automatic national axis: no axis for the longitude
 */
#ifndef FYLK_H
#define FYLK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Length of one common-point name in the pass-through names buffer. */
#define FYLK_NAME_LENGTH 8
/* Number of names in the pass-through names buffer. */
#define FYLK_MAX_NAMES 20

/* ---- Identification ------------------------------------------------------ */

/* Version of the deliverable: fylkold 5.1, fylkren 3.3. */
void VRlutr(int16_t* major, int16_t* minor);

/* Information text, blank-padded to 64 characters (text must hold 64), and
 * its length without padding (58 in fylkold, 46 in fylkren). */
void Influtr(char* text, int16_t* length);

/* ---- Height-model configuration ------------------------------------------ */

/* Takes the height-grid file name from lutrfnor.ini in the current directory
 * (section [Geoide, keys FileName and FilePath, each in one of the two lines
 * after the section header; FilePath ends with a backslash or a slash; lines
 * may end in CR LF).  error: 0, 1 or 5; with 1 or 5 the default name
 * LUVREF96.BIN is taken. */
void InitLutrf(int16_t* error);

/* Sets the height-grid file name to the first name_len characters of name.
 * error: 0; 1 when name_len >= 128 (the first 128 characters are kept); 5 when
 * the file cannot be opened (the name is blanked). */
void InitLuTrans(const char* name, const int16_t* name_len, int16_t* error);

/* Returns the stored height-grid file name (name must hold 128 characters)
 * and the count of characters before its first blank.  error: 0, or -1 when
 * columns 1..127 hold no blank (for example before any initialisation). */
void GetVref(char* name, int16_t* name_len, int16_t* error);

/* ---- Transformations ----------------------------------------------------- */

/* Converts (n, e, h) from Tavi code from_code to to_code.  Codes: 1..8 MRB 1948
 * axis 1..8; 21..26 EUREF89 UTM zones 31..36; 31..36 ED50 UTM zones 31..36;
 * 50 ED50 geographic; 84 EUREF89 geographic; 9 MRB 1948 geographic (longitude
 * from Oslo); 53, 54 the local plane system in its axis-1 and axis-2 forms.
 * Returns the error code, which is also stored in *error. */
int32_t TaviTrans(const int16_t* from_code, const double* n, const double* e,
                  const double* h, const int16_t* to_code, double* n_out,
                  double* e_out, double* h_out, int16_t* error);

/* As TaviTrans, with the county formula's pass-through arguments:
 *   status  fylkold: 0 when the county formula delivers; fylkren: 0 at every
 *           county-formula call
 *   pass1, pass2  fylkren: set to 0.0 at every county-formula call
 *   pass3   8 characters, not used
 *   count   fylkold: number of common points used (<= 20); fylkren: 0
 *   names   20 names of 8 characters (160 characters): fylkold's common points
 *           used, nearest first; not written by fylkren
 * They are untouched when the road does not pass through the county formula. */
int32_t TaviTrans2(const int16_t* from_code, const double* n, const double* e,
                   const double* h, const int16_t* to_code, double* n_out,
                   double* e_out, double* h_out, int16_t* error,
                   int32_t* status, double* pass1, double* pass2, char* pass3,
                   int32_t* count, char* names);

/* Converts (n, e, h) between system types: 2 ED50 geographic, 3 ED50 UTM,
 * 4 MRB 1948 axis, 5 MRB 1948 geographic, 6 EUREF89 geographic, 7 EUREF89 UTM,
 * 8 EUREF89 geocentric, 10 local plane system (zone 1 or 2: axis-1 or axis-2
 * form).  Zones: the UTM zone for 3 and 7, the axis 1..8 for 4, 0 elsewhere.
 * A target zone of 0 asks for the automatic choice and receives it; for type
 * 10 a target zone of 0 takes the form of the axis that holds the point and
 * -1 the other form. */
void GeoTrans(const int16_t* from_type, const int16_t* from_zone,
              const double* n, const double* e, const double* h,
              const int16_t* to_type, int16_t* to_zone, double* n_out,
              double* e_out, double* h_out, int16_t* error);

/* As GeoTrans, with the pass-through arguments of TaviTrans2. */
void GeoTrans2(const int16_t* from_type, const int16_t* from_zone,
               const double* n, const double* e, const double* h,
               const int16_t* to_type, int16_t* to_zone, double* n_out,
               double* e_out, double* h_out, int16_t* error, int32_t* status,
               double* pass1, double* pass2, char* pass3, int32_t* count,
               char* names);

/* Geographic (lat, lon radians, h metres) to geocentric (x, y, z metres) on the
 * ellipsoid (a, f); when *lat is exactly 0 on entry (either sign) the other
 * way round, so a point on the equator cannot be converted to geocentric.
 * error: 0; 61 a outside 6000000..7000000; 62 f outside 0.003..0.004 (62 when
 * both fail); 63 |lat| > 1.58; 64 |lon| > 3.15 (64 when both fail); 60 a
 * height or coordinate, or a result, not a finite number (a NaN argument
 * fails the range tests).  Geographic to geocentric writes nothing on an
 * error; geocentric to geographic still writes lat, lon, h with 61 or 62 and
 * nothing with 60.  The reverse direction replaces an *x below 1e-4 m in size
 * by 1e-4, so a point on the polar axis has longitude 0 (and a point within
 * 1e-4 m of the meridians 90 degrees east or west is moved by up to 0.1 mm).
 * Accuracy: a round trip returns lat and lon to 1e-12 rad and h to 1e-6 m
 * for heights of -500 to 3000 m below 89 degrees latitude. */
void bxtran(double* a, double* f, double* lat, double* lon, double* h,
            double* x, double* y, double* z, int32_t* error);

/* Height-model value (metres) at lat, lon (radians; converted to degrees with
 * the single-precision factor 57.29578).  error: 0; 70 grid read failure
 * (value -9999); 71 outside the grid or no data (value 9999); 73 grid file
 * missing or bad (value: the last value gdec returned, 0.0 before any). */
void gdec(const double* lat, const double* lon, double* value, int16_t* error);

/* ---- County area and common points --------------------------------------- */

/* *inside := +1 when (lat, lon) (radians, MRB 1948, longitude from Greenwich)
 * lies in the county area, -1 otherwise (also for NaN or infinite input).
 * The area is a polygon of six edges on single-precision vertices; a point
 * exactly on the latitude of a vertex is not crossed by the two edges that
 * meet there. */
void finomr(const double* lat, const double* lon, int32_t* inside);

/* As finomr, leaving poly_lat, poly_lon and *nvert unchanged; when *lat <
 * 0.001 it instead returns the county polygon: *nvert := 7 and the vertex
 * latitudes and longitudes (degrees, the single-precision values widened; the
 * seventh vertex repeats the first) in poly_lat[7] and poly_lon[7], leaving
 * *inside unchanged. */
void finomr2(const double* lat, const double* lon, int32_t* inside,
             double* poly_lat, double* poly_lon, int32_t* nvert);

/* Reads extra common points from a text file: a header line naming the
 * EUREF89 UTM zone ("Sone 32"), the MRB 1948 axis ("Akse 1") and ending in
 * the field order ("P,N,E", "N,E,P" or "N,E"), then one point per line with
 * its EUREF89 UTM and MRB 1948 axis northing and easting (metres).  mode 1
 * adds the points to the built-in points, 2 uses them alone, 0 reads nothing
 * and switches extra points off.  Other modes are kept as given: the file is
 * read and the county formula uses its built-in points (in fylkold, mode 10
 * keeps the working table as last prepared, an empty one before the first
 * transformation: error 20).  The file name is the first name_len characters
 * of name, ending early at a NUL.
 * error:
 *    0  read (also a header without a field order: no points)
 *    1  name_len >= 128 (128 characters kept, nothing read, mode 0)
 *    5  the file does not exist (name blanked, mode 0)
 *   63  more than 2500 points: the first 2500 are in force
 *   65  no zone or axis item in the header (no points); a data line with too
 *       few fields, a field that is not a finite number, or numbers that give
 *       no position in or near the county: the MRB 1948 or the EUREF89
 *       position of the point outside 56.7574..60.9862 N, 2.1569..9.5287 E
 *       (the county's box widened by about 110 km)
 *   66  zone not 30..36 or axis not 1..8 (no points)
 *   67  the header cannot be read (empty file, read error)
 *   69  the file cannot be opened for reading
 *   51..54  a point the projection cannot convert
 * After a reader status (63..69, 51..54) the mode is the one requested and
 * the points before the failing line (none for a fault of the header) are in
 * force. */
void EkstrapktOn(const char* name, const int16_t* name_len,
                 const int16_t* mode, int16_t* error);

/* Switches the extra common points off (the stored points stay until the
 * next EkstrapktOn). */
void EkstrapktOff(void);

/* fylkold only: writes the 798 built-in common points with their EUREF89 UTM
 * zone 32 coordinates to the text file named by the first name_len characters
 * of name (trailing blanks dropped), replacing an existing file: 800 lines,
 * the information text, "EU89-UTM(Sone-32),P,N,E", then per point the name
 * (8 columns), northing and easting (18 columns each, 3 decimals).  Extra
 * common points are not listed; no state changes.  error: 0; 1 when name_len
 * >= 128 (nothing is read or written); 5 when the file cannot be opened or
 * written (also a blank name or one holding a NUL). */
void SkrivFellespkt(const char* name, const int16_t* name_len, int16_t* error);

/* ---- Geodetic utilities -------------------------------------------------- */

/* MRB 1948 axis for a longitude from the Oslo meridian (radians).  *axis: 0
 * asks for the axis that holds the longitude, a negative value for the
 * neighbouring axis on the point's side; a positive value is left as it is. */
void FinnAkse(const double* lon, int32_t* axis);

/* UTM zone 32..36 for a longitude from Greenwich (radians); *zone as *axis of
 * FinnAkse. */
void FinnSone(const double* lon, int32_t* zone);

/* Meridian convergence (radians) and scale error ((k - 1) * 1e6, ppm, k
 * including k0) at lat, lon (radians, lon east of Greenwich) in system 1
 * (MRB 1948 Gauss-Krueger axis 1..8, Bessel), 2 (ED50 UTM zone,
 * International 1924) or 3 (EUREF89 UTM zone, GRS80), from the classical
 * series in the longitude difference: within 3 deg of the central meridian
 * good to 1e-10 rad and 0.003 ppm, within 6 deg to 1.3e-9 rad and 0.05 ppm.
 * Systems 2 and 3 accept any zone number (central meridian 6 * zone - 183
 * deg).  For a system outside 1..3, or in system 1 an axis outside 1..8,
 * *convergence and *scale are left unchanged.  At a pole the results are not
 * finite; a NaN input gives NaN outputs. */
void merskl(const int16_t* system, const double* lat, const double* lon,
            const int16_t* axis_or_zone, double* convergence, double* scale);

/* Splits an angle in seconds of arc into whole degrees and minutes (cut
 * toward zero: a negative angle gives parts at or below 0) and seconds.
 * Seconds of exactly 0 come out as 1e-6 (9.999999974752427e-07); seconds at
 * or above 59.999947 are carried into the minutes (and from 60 minutes into
 * the degrees) and come out as 1e-7 (1.0000000116860974e-07).  An angle whose
 * degrees do not fit in 16 bits (from +32767 deg 59' 59.999947" up, from
 * -32768 deg down) and a NaN or infinite angle are not split: *degrees and
 * *minutes := 0 and *seconds := the angle. */
void grmise(const double* angle, int16_t* degrees, int16_t* minutes,
            double* seconds);

/* Map sheet (column * 100 + row) and quadrant (1 NE, 2 SE, 3 SW, 4 NW) of
 * lat, lon (radians, lon east of Greenwich), on the sheet grid from 58 deg to
 * 71 deg 15' N.  status: 0 found; 1 found, within about 0.5" of latitude or
 * 1 to 2" of longitude of a sheet or quadrant border; 2 the quadrant is shown
 * on another sheet, whose designation is returned; -1 no sheet.  With status
 * -1 the computed designation is still written for points between 57 deg 30'
 * and 71 deg 30' N (outside the series, or a sheet that does not exist);
 * further south or north, for a longitude beyond 180 deg east or west, and
 * for a NaN, *sheet and *quadrant are left unchanged. */
void T844(const double* lat, const double* lon, int16_t* sheet,
          int16_t* quadrant, int16_t* status);

#ifdef __cplusplus
}
#endif

#endif /* FYLK_H */
