// The pre-flight check on its own, for bench/plan_device_bench.sh:
//   plan_probe PACKAGE [COUNT]
// reads the package's table, makes the write plan of "all" on the selected board and
// times 1 + COUNT checks (default 200) as an installing run makes its one: every image
// against its partition's good blocks (MEMGETINFO, MEMGETBADBLOCK per erase block) or
// the volume's size (sysfs), the writer programs, the room in /tmp. Prints the first
// check's time and the mean of the others in microseconds, then the plan as a
// verify-only run prints it (what was checked). Exit status 0 when every check passed,
// 1 when one failed, 2 on a usage or package error.
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "board/board_profile.h"
#include "install/write_plan.h"
#include "package/package_reader.h"
#include "package/update_request.h"

namespace {

double NowUs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: plan_probe PACKAGE [COUNT]\n");
    return 2;
  }
  const long count = argc > 2 ? strtol(argv[2], nullptr, 0) : 200;
  if (count <= 0 || UPDATE_SelectBoard() != 0) return 2;
  SubImageTablePtr table(UPDATE_ReadSubImages(argv[1]));
  if (!table) {
    fprintf(stderr, "plan_probe: no table in %s\n", argv[1]);
    return 2;
  }
  WritePlan plan;
  UPDATE_MakeWritePlan(COMP_ALL, table.get(), &plan);
  double t0 = NowUs();
  int failed = UPDATE_CheckPlan(plan, 0) != 0 ? 1 : 0;
  const double first = NowUs() - t0;
  t0 = NowUs();
  for (long i = 0; i < count; ++i) {
    if (UPDATE_CheckPlan(plan, 0) != 0) failed = 1;
  }
  const double mean = (NowUs() - t0) / static_cast<double>(count);
  printf("pre-flight check of %d steps: first %.1f us, mean %.1f us over %ld%s\n", plan.StepCount, first, mean,
         count, failed != 0 ? " (a check failed)" : "");
  fflush(stdout);
  UPDATE_CheckPlan(plan, 1);
  return failed;
}
