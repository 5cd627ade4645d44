/* A host of the installed batch engine: converts interleaved local-plane
 * positions to MRB 1948 axis 1 on two workers with fylkold, which the engine
 * finds beside itself. */
#include <stdio.h>

#include "fylkbatch.h"

/* Opens an engine, converts one job of three identical points through strided views, and prints
   the last result. Once the engine is open, the exit status follows the convert call alone; the
   per-point codes are only printed. */
int main(void) {
  fylkbatch_options options;
  /* Must precede the two assignments below, or it could overwrite them. */
  fylkbatch_options_init(&options);
  options.workers = 2;
  options.chunk = 1;
  fylkbatch_engine* engine = NULL;
  char message[256];
  if (fylkbatch_open(&options, &engine, message, sizeof message) != FYLKBATCH_OK) {
    fprintf(stderr, "fylkbatch_open: %s\n", message);
    return 1;
  }
  const double points[3][3] = {
      {466705.373, -48153.626, 100.0}, {466705.373, -48153.626, 100.0}, {466705.373, -48153.626, 100.0}};
  double out[3][3];
  /* Starts at -99 so that an entry left unwritten shows in the printed line. */
  int16_t code[3] = {-99, -99, -99};
  fylkbatch_job job = {0};
  /* Each view starts at its own column and steps one row, 3 doubles or 24 bytes. */
  const fylkbatch_in n = {&points[0][0], 3, sizeof points[0]}, e = {&points[0][1], 3, sizeof points[0]},
                     h = {&points[0][2], 3, sizeof points[0]};
  const fylkbatch_out n_out = {&out[0][0], 3, sizeof out[0]}, e_out = {&out[0][1], 3, sizeof out[0]},
                      h_out = {&out[0][2], 3, sizeof out[0]}, codes = {code, 3, 0};
  job.n = n;
  job.e = e;
  job.h = h;
  job.n_out = n_out;
  job.e_out = e_out;
  job.h_out = h_out;
  job.code = codes;
  const fylkbatch_systems systems = {0, 53, 0, 1, 0};
  const int status = fylkbatch_convert(engine, &systems, &job, message, sizeof message);
  printf("batch %d workers axis1 %.3f %.3f code %d %d %d\n", fylkbatch_workers(engine), out[2][0],
         out[2][1], code[0], code[1], code[2]);
  fylkbatch_close(engine);
  return status == FYLKBATCH_OK ? 0 : 1;
}
