/* The pacing that the cloud transport's 1 ms pause after each chunk allows on this
 * machine now: times N pauses of usleep(1000) with the timer slack that the transport
 * sets (1 ns) and prints the mean length of one pause in microseconds.
 *
 *   pause_loop N
 */
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  int n = argc > 1 ? atoi(argv[1]) : 2000;
  if (n <= 0) n = 2000;
  prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
  struct timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  for (int i = 0; i < n; ++i) usleep(1000);
  clock_gettime(CLOCK_MONOTONIC, &b);
  printf("%.1f\n", ((b.tv_sec - a.tv_sec) * 1e9 + (b.tv_nsec - a.tv_nsec)) / n / 1e3);
  return 0;
}
